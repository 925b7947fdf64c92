#!/usr/bin/env python3
"""Speed and memory of a check and an install, side by side with what a user would run
instead, all measured in one run on this machine and reported as ratios.

usage: run_bench.py BUILD_BIN OUT_DIR [--runs N] [--quick]

Every process is timed from outside (wall time from spawn to exit, peak resident memory
from wait4), after a warm-up run, with the compared commands interleaved in each round.
Writes OUT_DIR/latest.md (Markdown tables) and OUT_DIR/latest.png (chart).
"""
import argparse
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UPDATE_PATH = "/Vaskor2.0/configupdate/Mac/CheckUpdate.xml"
SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<update-settings>
 <application>
  <name>vaskor</name>
  <version>2.0.1</version>
 </application>
 <updateinfo>
  <servertimeout>5000</servertimeout>
 </updateinfo>
</update-settings>
"""


def update_info(forced_entries):
    forced = "".join("<version>1.%d.0</version>" % i for i in range(forced_entries))
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update-info><general>"
            "<version>2.1.0</version><introduction>Notes</introduction>"
            "<downloadURI>http://127.0.0.1/p.zip</downloadURI></general>"
            "<force><valid>%s</valid></force></update-info>\n" % forced)


def run_timed(argv, env=None, cwd=None):
    """Wall seconds and peak resident KiB of one process, measured from outside."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = status
    return elapsed, usage.ru_maxrss


class Sandbox:
    """A home, a Vaskor.app bundle around the built updater, a local update server."""

    def __init__(self, bin_dir, root):
        self.bin = bin_dir
        self.root = root
        self.home = os.path.join(root, "home")
        os.makedirs(os.path.join(self.home, "Library/Application Support/Vaskor2"))
        bundle = os.path.join(root, "Applications/Vaskor.app/Contents")
        os.makedirs(os.path.join(bundle, "MacOS"))
        os.makedirs(os.path.join(bundle, "Resources/update"))
        self.updater = os.path.join(bundle, "MacOS/updater")
        os.symlink(os.path.join(bin_dir, "updater"), self.updater)
        with open(os.path.join(bundle, "Resources/update/settings.xml"), "w") as handle:
            handle.write(SETTINGS)
        self.www = os.path.join(root, "www")
        self.serve(update_info(1))
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tools/update-server/update_server.py"),
             "--root", self.www], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.server.stdout.readline().split()[1])
        self.url = "http://127.0.0.1:%d%s" % (self.port, UPDATE_PATH)

    def serve(self, content):
        path = self.www + UPDATE_PATH
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as handle:
            handle.write(content)

    def env(self, ipc_port=None):
        env = dict(os.environ, HOME=self.home, VASKOR_UPDATE_URL=self.url,
                   VASKOR_PROBE_HOST="127.0.0.1:%d" % self.port)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        if ipc_port is not None:
            env["VASKOR_IPC_PORT"] = str(ipc_port)
        return env

    def start_host(self, *options):
        host = subprocess.Popen([os.path.join(self.bin, "vaskor-host"), "--port", "0",
                                 "--timeout", "60"] + list(options),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = int(host.stdout.readline().split()[-1])
        return host, port

    def check(self, *host_options):
        """One whole check with the host stand-in and the server already running."""
        host, port = self.start_host(*host_options)
        result = run_timed([self.updater], env=self.env(port))
        host.communicate(timeout=60)
        return result

    def startup(self):
        """Spawn to "update init" on standard output."""
        host, port = self.start_host()
        start = time.perf_counter()
        updater = subprocess.Popen([self.updater], env=self.env(port), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        updater.stdout.read(len("update init"))
        elapsed = time.perf_counter() - start
        updater.wait()
        host.communicate(timeout=60)
        return elapsed, 0

    def ipc_times_ms(self, *host_options):
        """The handshake (connect to the first message's arrival) and the largest delay
        between a send and its arrival, of two back-to-back messages."""
        stamps = os.path.join(self.root, "stamps.txt")
        if os.path.exists(stamps):
            os.remove(stamps)
        host, port = self.start_host("--timestamps", stamps, *host_options)
        connecting, *sent = [int(t) for t in subprocess.run(
            [os.path.join(self.bin, "bench_ipc_latency"), str(port)],
            capture_output=True, text=True, check=True).stdout.split()]
        host.communicate(timeout=60)
        with open(stamps) as handle:
            arrived = [int(line.split()[1]) for line in handle]
        return ((arrived[0] - connecting) / 1e6,
                max(abs(a - s) for a, s in zip(arrived, sent)) / 1e6)

    def sign_over_https(self):
        """A second bundle that ships a publisher key, the update information signed for it,
        and an HTTPS server with a certificate authority made for the run."""
        pki = os.path.join(self.root, "pki")
        os.makedirs(pki)
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "req", "-x509", "-days", "1", "-subj", "/CN=bench"] + key +
                       ["-keyout", pki + "/ca.key", "-out", pki + "/ca.pem"], **quiet)
        subprocess.run(["openssl", "req", "-subj", "/CN=127.0.0.1"] + key +
                       ["-keyout", pki + "/server.key", "-out", pki + "/server.csr"], **quiet)
        with open(pki + "/server.ext", "w") as handle:
            handle.write("subjectAltName=IP:127.0.0.1\n")
        subprocess.run(["openssl", "x509", "-req", "-days", "1", "-in", pki + "/server.csr",
                        "-CA", pki + "/ca.pem", "-CAkey", pki + "/ca.key", "-CAcreateserial",
                        "-extfile", pki + "/server.ext", "-out", pki + "/server.pem"], **quiet)
        self.ca = pki + "/ca.pem"
        bundle = os.path.join(self.root, "Signed/Vaskor.app/Contents")
        os.makedirs(os.path.join(bundle, "MacOS"))
        os.makedirs(os.path.join(bundle, "Resources/update/keys"))
        self.signed_updater = os.path.join(bundle, "MacOS/updater")
        os.symlink(os.path.join(self.bin, "updater"), self.signed_updater)
        with open(os.path.join(bundle, "Resources/update/settings.xml"), "w") as handle:
            handle.write(SETTINGS)
        subprocess.run(["minisign", "-G", "-W", "-p", bundle + "/Resources/update/keys/bench.pub",
                        "-s", pki + "/bench.key"], **quiet)
        package = os.path.join(self.root, "signed-package.zip")
        with open(package, "wb") as handle:
            handle.write(os.urandom(1024))
        subprocess.run([os.path.join(ROOT, "scripts/release-sign"), pki + "/bench.key",
                        self.www + UPDATE_PATH, package], **quiet)
        self.https_server = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tools/update-server/update_server.py"),
             "--root", self.www, "--tls", pki + "/server.pem", pki + "/server.key"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.https_url = "https://127.0.0.1:%s%s" % (
            self.https_server.stdout.readline().split()[1], UPDATE_PATH)

    def signed_check(self):
        """One whole check of the signed file over HTTPS."""
        host, port = self.start_host()
        env = dict(self.env(port), VASKOR_UPDATE_URL=self.https_url, VASKOR_CA_FILE=self.ca)
        result = run_timed([self.signed_updater], env=env)
        host.communicate(timeout=60)
        return result

    def install(self, package, tool, existing=False):
        """Unpacks package with the updater, unzip or bsdtar into a fresh folder, or into
        one that already holds the package's files."""
        fresh = tempfile.mkdtemp(dir=self.root)
        if existing:
            subprocess.run(["bsdtar", "-xf", package, "-C", fresh], check=True)
        try:
            if tool == "updater":
                local = os.path.join(fresh, "package.zip")
                os.link(package, local)
                return run_timed([self.updater, "Install", local], env=self.env())
            if tool == "unzip":
                return run_timed(["unzip", "-o", "-q", package, "-d", fresh])
            return run_timed(["bsdtar", "-xf", package, "-C", fresh])
        finally:
            shutil.rmtree(fresh)

    def close(self):
        self.server.kill()
        if hasattr(self, "https_server"):
            self.https_server.kill()


def make_package(path, files, file_size, stage_root):
    """half text, half incompressible data, plus a setup.sh that does nothing."""
    stage = tempfile.mkdtemp(dir=stage_root)
    words = ("update package file-sharing client transfer folder share peer version "
             "install script archive").split()
    rng = random.Random(7)
    text = " ".join(rng.choice(words) for _ in range(file_size // 6 + 1)).encode()[:file_size]
    for i in range(files):
        folder = os.path.join(stage, "data%02d" % (i % 50))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file%05d" % i), "wb") as handle:
            handle.write(text if i % 2 == 0 else os.urandom(file_size))
    with open(os.path.join(stage, "setup.sh"), "w") as handle:
        handle.write("#!/bin/sh\nexit 0\n")
    subprocess.run(["zip", "-q", "-r", path, "."], cwd=stage, check=True)
    shutil.rmtree(stage)


def measure(cases, runs):
    """cases: name -> callable returning (seconds, KiB). Warm-up, then interleaved rounds."""
    for run in cases.values():
        run()
    results = {name: [] for name in cases}
    names = list(cases)
    for _ in range(runs):
        random.shuffle(names)
        for name in names:
            results[name].append(cases[name]())
    return results


def summary(samples):
    times = [s[0] * 1000 for s in samples]
    memory = [s[1] / 1024 for s in samples]
    return {"median": statistics.median(times), "min": min(times), "max": max(times),
            "rss": statistics.median(memory)}


def slope(sizes, values):
    """Growth exponent between the two largest sizes: 1 is linear."""
    import math
    return math.log(values[-1] / values[-2]) / math.log(sizes[-1] / sizes[-2])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("out")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--quick", action="store_true", help="small package, few runs")
    args = parser.parse_args()
    runs = 3 if args.quick else args.runs
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vaskor-bench-")
    box = Sandbox(args.bin, work)
    rows = []
    try:
        curl_target = os.path.join(work, "curl-copy.xml")
        floor = [os.path.join(args.bin, "bench_floor")]
        box.sign_over_https()
        print("check, curl and the floor...", flush=True)
        speed = measure({
            "check": box.check,
            "check-small-pool": lambda: box.check("--pool", "65536"),
            "curl": lambda: run_timed(["curl", "-s", "-o", curl_target, box.url]),
            "signed-check": box.signed_check,
            "curl-https": lambda: run_timed(
                ["curl", "-s", "--cacert", box.ca, "-o", curl_target, box.https_url,
                 "-o", curl_target + ".minisig", box.https_url + ".minisig"]),
            "floor": lambda: run_timed(floor),
            "startup": box.startup,
        }, runs)
        stats = {name: summary(samples) for name, samples in speed.items()}
        ipc = [box.ipc_times_ms() for _ in range(runs)]
        ipc_nagle = [box.ipc_times_ms("--pool", "0", "--nagle") for _ in range(runs)]
        delays = [delay for _, delay in ipc + ipc_nagle]

        print("install...", flush=True)
        files, size = (200, 100 * 1024) if args.quick else (2000, 100 * 1024)
        package = os.path.join(work, "package.zip")
        make_package(package, files, size, work)
        tools = ("updater", "unzip", "bsdtar")
        install = measure({tool: (lambda tool=tool: box.install(package, tool))
                           for tool in tools}, runs)
        istats = {name: summary(samples) for name, samples in install.items()}
        over = measure({tool: (lambda tool=tool: box.install(package, tool, existing=True))
                        for tool in tools}, runs)
        ostats = {name: summary(samples) for name, samples in over.items()}

        print("scaling...", flush=True)
        forced_sizes = [10, 1000, 100000]
        scale_check = []
        for entries in forced_sizes:
            box.serve(update_info(entries))
            scale_check.append(summary(measure({"check": box.check}, runs)["check"]))
        box.serve(update_info(1))
        entry_sizes = [10, 1000, 20000] if not args.quick else [10, 100, 1000]
        scale_install = []
        for entries in entry_sizes:
            small = os.path.join(work, "small-%d.zip" % entries)
            make_package(small, entries, 1024, work)
            scale_install.append(summary(measure(
                {"updater": lambda small=small: box.install(small, "updater")}, runs)["updater"]))
            os.remove(small)
    finally:
        box.close()
        shutil.rmtree(work, ignore_errors=True)

    mib = (files * size) / (1024 * 1024)
    check_cost = stats["check"]["median"] - stats["floor"]["median"]
    faster_unpacker = min(istats["unzip"]["median"], istats["bsdtar"]["median"])
    faster_over = min(ostats["unzip"]["median"], ostats["bsdtar"]["median"])
    lines = ["Machine: %s, %d cores, %s; %d runs after a warm-up, interleaved; times in ms, "
             "memory as peak resident MiB (medians)." % (platform.platform(), os.cpu_count(),
                                                          platform.processor() or "x86_64", runs),
             "", "| case | median | min | max | peak MiB |", "|---|---|---|---|---|"]
    labels = [("check", "updater: whole check"),
              ("check-small-pool", "updater: whole check, host pool 64 KiB"),
              ("curl", "curl -s -o (same file)"),
              ("signed-check", "updater: whole check, signed, over HTTPS"),
              ("curl-https", "curl over HTTPS (the file and its signature)"),
              ("floor", "floor (our libraries, doing nothing)"),
              ("startup", "updater: start to \"update init\"")]
    for key, label in labels:
        s = stats[key]
        rows.append((label, s))
        lines.append("| %s | %.1f | %.1f | %.1f | %s |" % (label, s["median"], s["min"], s["max"],
                                                            "%.1f" % s["rss"] if s["rss"] else "-"))
    for results, where in [(istats, "fresh folder"), (ostats, "over the same files")]:
        for key, label in [("updater", "updater Install"), ("unzip", "unzip -o -q"),
                           ("bsdtar", "bsdtar -xf")]:
            s = results[key]
            label = "%s (%d files, %.0f MiB, %s)" % (label, files, mib, where)
            rows.append((label, s))
            lines.append("| %s | %.1f | %.1f | %.1f | %.1f |" % (label, s["median"], s["min"],
                                                                  s["max"], s["rss"]))
    lines += ["", "| ratio | value | target |", "|---|---|---|",
              "| check's own cost (check - floor) / curl | %.2f | at most 1.0 |"
              % (check_cost / stats["curl"]["median"]),
              "| the same with a host whose pool is 64 KiB instead of 1 MiB | %.2f | - |"
              % ((stats["check-small-pool"]["median"] - stats["floor"]["median"]) / stats["curl"]["median"]),
              "| signed HTTPS check's own cost / curl of both files over HTTPS | %.2f | - |"
              % ((stats["signed-check"]["median"] - stats["floor"]["median"])
                 / stats["curl-https"]["median"]),
              "| handshake, connect to first message, host with TCP_NODELAY | %.2f ms | - |"
              % statistics.median(h for h, _ in ipc),
              "| handshake, connect to first message, ACE's defaults (Nagle on) | %.2f ms (max %.2f) | under 5 ms |"
              % (statistics.median(h for h, _ in ipc_nagle), max(h for h, _ in ipc_nagle)),
              "| start-up to \"update init\" - floor | %.1f ms | - |"
              % (stats["startup"]["median"] - stats["floor"]["median"]),
              "| IPC delivery delay, worst of two back-to-back messages | %.3f ms (max %.3f) | under 1 ms |"
              % (statistics.median(delays), max(delays)),
              "| install / faster of unzip and bsdtar, fresh folder | %.2f | at most 1.0 |"
              % (istats["updater"]["median"] / faster_unpacker),
              "| install / faster of unzip and bsdtar, over the same files | %.2f | at most 0.8 |"
              % (ostats["updater"]["median"] / faster_over),
              "| check peak memory - floor | %.1f MiB | at most 5 MiB |"
              % (stats["check"]["rss"] - stats["floor"]["rss"]),
              "| install peak memory, %.0f MiB package / 10-entry package | %.2f | does not grow |"
              % (mib, istats["updater"]["rss"] / scale_install[0]["rss"]),
              "", "| scaling | sizes | median ms | peak MiB | time exponent | memory exponent |",
              "|---|---|---|---|---|---|"]
    for name, sizes, data in [("check, forced-list entries", forced_sizes, scale_check),
                              ("install, archive entries", entry_sizes, scale_install)]:
        lines.append("| %s | %s | %s | %s | %.2f | %.2f |" % (
            name, " / ".join(str(s) for s in sizes),
            " / ".join("%.1f" % d["median"] for d in data),
            " / ".join("%.1f" % d["rss"] for d in data),
            slope(sizes, [d["median"] for d in data]), slope(sizes, [d["rss"] for d in data])))
    lines += ["", "Exponents are measured between the two largest sizes: 1 is linear growth, "
              "below 1 sub-linear (fixed costs still dominate)."]
    report = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "latest.md"), "w") as handle:
        handle.write(report)
    print(report)
    chart(rows, os.path.join(args.out, "latest.png"))


def chart(rows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    labels = [r[0] for r in rows]
    medians = [r[1]["median"] for r in rows]
    low = [r[1]["median"] - r[1]["min"] for r in rows]
    high = [r[1]["max"] - r[1]["median"] for r in rows]
    figure, axis = plt.subplots(figsize=(10, 5.5))
    colors = ["#3b6ea5" if label.startswith("updater") else "#9aa5b1" for label in labels]
    axis.barh(range(len(rows)), medians, xerr=[low, high], color=colors, capsize=3)
    axis.set_yticks(range(len(rows)))
    axis.set_yticklabels(labels)
    axis.invert_yaxis()
    axis.set_xscale("log")
    axis.set_xlabel("wall time, ms (median, min to max; log scale)")
    axis.set_title("Vaskor updater against the tools a user would pick instead")
    for i, row in enumerate(rows):
        axis.text(row[1]["max"] * 1.06, i, "%.1f ms" % row[1]["median"], va="center", fontsize=8)
    figure.tight_layout()
    figure.savefig(path, dpi=110)


if __name__ == "__main__":
    main()
