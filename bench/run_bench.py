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

    def ipc_delay_ms(self):
        """Largest delay between a send and its arrival, of two back-to-back messages."""
        stamps = os.path.join(self.root, "stamps.txt")
        if os.path.exists(stamps):
            os.remove(stamps)
        host, port = self.start_host("--timestamps", stamps)
        sent = subprocess.run([os.path.join(self.bin, "bench_ipc_latency"), str(port)],
                              capture_output=True, text=True, check=True).stdout.split()
        host.communicate(timeout=60)
        with open(stamps) as handle:
            arrived = [int(line.split()[1]) for line in handle]
        return max(abs(a - int(s)) for a, s in zip(arrived, sent)) / 1e6

    def install(self, package, tool):
        """Unpacks package into a fresh folder with the updater, unzip or bsdtar."""
        fresh = tempfile.mkdtemp(dir=self.root)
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
        print("check, curl and the floor...", flush=True)
        speed = measure({
            "check": box.check,
            "check-small-pool": lambda: box.check("--pool", "65536"),
            "curl": lambda: run_timed(["curl", "-s", "-o", curl_target, box.url]),
            "floor": lambda: run_timed(floor),
            "startup": box.startup,
        }, runs)
        stats = {name: summary(samples) for name, samples in speed.items()}
        delays = [box.ipc_delay_ms() for _ in range(runs)]

        print("install...", flush=True)
        files, size = (200, 100 * 1024) if args.quick else (2000, 100 * 1024)
        package = os.path.join(work, "package.zip")
        make_package(package, files, size, work)
        install = measure({tool: (lambda tool=tool: box.install(package, tool))
                           for tool in ("updater", "unzip", "bsdtar")}, runs)
        istats = {name: summary(samples) for name, samples in install.items()}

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
    lines = ["Machine: %s, %d cores, %s; %d runs after a warm-up, interleaved; times in ms, "
             "memory as peak resident MiB (medians)." % (platform.platform(), os.cpu_count(),
                                                          platform.processor() or "x86_64", runs),
             "", "| case | median | min | max | peak MiB |", "|---|---|---|---|---|"]
    labels = [("check", "updater: whole check"),
              ("check-small-pool", "updater: whole check, host pool 64 KiB"),
              ("curl", "curl -s -o (same file)"),
              ("floor", "floor (our libraries, doing nothing)"),
              ("startup", "updater: start to \"update init\"")]
    for key, label in labels:
        s = stats[key]
        rows.append((label, s))
        lines.append("| %s | %.1f | %.1f | %.1f | %s |" % (label, s["median"], s["min"], s["max"],
                                                            "%.1f" % s["rss"] if s["rss"] else "-"))
    for key, label in [("updater", "updater Install"), ("unzip", "unzip -o -q"),
                       ("bsdtar", "bsdtar -xf")]:
        s = istats[key]
        label = "%s (%d files, %.0f MiB)" % (label, files, mib)
        rows.append((label, s))
        lines.append("| %s | %.1f | %.1f | %.1f | %.1f |" % (label, s["median"], s["min"], s["max"],
                                                              s["rss"]))
    lines += ["", "| ratio | value | target |", "|---|---|---|",
              "| check's own cost (check - floor) / curl | %.2f | at most 1.5 |"
              % (check_cost / stats["curl"]["median"]),
              "| the same with a host whose pool is 64 KiB instead of 1 MiB | %.2f | - |"
              % ((stats["check-small-pool"]["median"] - stats["floor"]["median"]) / stats["curl"]["median"]),
              "| start-up to \"update init\" - floor | %.1f ms | - |"
              % (stats["startup"]["median"] - stats["floor"]["median"]),
              "| IPC delivery delay, worst of two back-to-back messages | %.3f ms (max %.3f) | under 1 ms |"
              % (statistics.median(delays), max(delays)),
              "| install / faster of unzip and bsdtar | %.2f | at most 1 |"
              % (istats["updater"]["median"] / faster_unpacker),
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
