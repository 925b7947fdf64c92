/*
 * Runs one update check on a worker thread: it probes the network, fetches the update information
 * file through libcurl, checks it against a detached signature when the bundle has keys, parses
 * it, and compares the offered version with the installed one. Unless the thread is told to stop
 * before it starts, Entry goes through these steps in order and posts one event, either an error
 * or a completion. Download reuses one curl handle for the file and its signature. It leaves the
 * HTTP status and any HTTPS failure text in members that IsTrusted and DownloadFailed read
 * afterwards. The trust store's serial rises only after the file is accepted and parsed.
 */
#include "CCheckVersion.h"

#include "CConnectionTest.h"
#include "CHostMessage.h"
#include "CLog.h"
#include "CProxy.h"
#include "CRuntimeConfig.h"
#include "CSettings.h"
#include "CTaskEvent.h"
#include "CTrustStore.h"
#include "CTrustedKeys.h"
#include "CUpdateDirectory.h"
#include "CUpdateInfo.h"
#include "CUtility.h"

#include <wx/filefn.h>

#include <curl/curl.h>

#include <ctime>

namespace
{
// Progress posts the address of these texts rather than a copy, so they must have static storage,
// as these arrays do.
const wchar_t STAGE_CONNECTING[] = L"Updater is connecting internet!";
const wchar_t STAGE_DOWNLOADING[] = L"Updater is downloading update file!";
const wchar_t STAGE_ANALYSING[] = L"Updater is analying update file!";
const wchar_t LOCAL_FILE[] = L"CheckUpdate.xml";
const wchar_t SIGNATURE_SUFFIX[] = L".minisig";
const size_t URL_BUFFER = 1024;

// The open download target and how much has been written to it.
struct Target
{
    // Opened by Download and closed there after the transfer, whatever its outcome.
    FILE* file;
    // Bytes accepted so far; the write callback checks this against MAX_DOWNLOAD before each
    // block.
    long long written;
};

} // namespace

// The installMode argument is ignored. The singletons are fetched on the creating thread, and the
// curl handle is made by the first Download.
CCheckVersion::CCheckVersion(bool /*installMode*/)
    : CThread(wxTHREAD_JOINABLE), m_proxy(nullptr), m_keys(nullptr), m_stallSeconds(STALL_SECONDS),
      m_responseCode(0), m_curl(nullptr), m_updateInfo(CUpdateInfo::Get()),
      m_directory(CUpdateDirectory::Get()), m_utility(CUtility::Get()), m_settings(CSettings::Get())
{
}

CCheckVersion::~CCheckVersion()
{
    // m_curl stays null if no transfer ran, and curl_easy_cleanup accepts a null handle.
    curl_easy_cleanup(m_curl);
}

void CCheckVersion::OnExit() {}

void CCheckVersion::SuspendThread()
{
    Pause();
}

void CCheckVersion::ResumeThread()
{
    Resume();
}

void CCheckVersion::PostEventToParent(int type, unsigned int code, unsigned long long value)
{
    PostEvent(type, code, value);
}

void CCheckVersion::Progress(unsigned int percent, const wchar_t* stage)
{
    m_progress = stage;
    // The stage pointer goes out as the event's value, so the receiver reads the constant text
    // itself.
    PostEventToParent(EVT_UPDATE_FILEPROGRESS, percent, reinterpret_cast<wxUIntPtr>(stage));
}

wxThread::ExitCode CCheckVersion::Entry()
{
    // A thread asked to stop before it starts returns without posting any event.
    if (TestDestroy())
        return nullptr;
    CLog* log = CLog::Get();

    Progress(5, STAGE_CONNECTING);
    // When a proxy host is set, the probe goes to the proxy, so a network reachable only through
    // it still counts as connected.
    if (!CConnectionTest::IsConnected(m_proxy))
    {
        PostEventToParent(EVT_TASK_ERROR, ERROR_NOCONNECTION, 0);
        return nullptr;
    }

    Progress(35, STAGE_DOWNLOADING);
    log->Log("now downloading CheckUpdate.xml!");
    const wxString url = CRuntimeConfig::GetUpdateUrl();
    const wxString local = m_directory->GetUpdaterTempDirectory() + LOCAL_FILE;
    if (!DownloadFile(url, local, false))
    {
        DownloadFailed(LOCAL_FILE);
        return nullptr;
    }
    log->Log("download CheckUpdate.xml successed!");

    // With publisher keys in the bundle, only a file they signed is read at all.
    const bool isSigned = m_keys != nullptr && !m_keys->IsEmpty();
    const wxString signature = local + SIGNATURE_SUFFIX;
    // With no keys, no signature is fetched and every trust step below is skipped. The signature's
    // address is the file's address plus the suffix.
    if (isSigned && !DownloadSignature(url, signature))
    {
        DownloadFailed(wxString(LOCAL_FILE) + SIGNATURE_SUFFIX);
        return nullptr;
    }

    Progress(70, STAGE_ANALYSING);
    CTrustStore store(CTrustStore::UserPath());
    // A store that cannot be read counts as empty; the next accepted file rewrites it.
    if (isSigned)
        store.Load();
    unsigned long long serial = 0;
    wxString reason;
    // The store's recorded serial is the lowest the signature may carry. The accepted serial comes
    // back in serial for the raise below.
    if (isSigned && !IsTrusted(local, signature, store.GetSerial(), serial, reason))
    {
        Reject(reason);
        return nullptr;
    }
    // When keys are present, parsing comes after the signature check, so an unverified file is
    // never read into m_updateInfo.
    if (!m_updateInfo->ReadFile(local))
    {
        log->Log("analy CheckUpdate.xml failed!");
        PostEventToParent(EVT_TASK_ERROR, ERROR_FILECORRUPT, 0);
        return nullptr;
    }
    // A signed file must also name the package's SHA-256, which is then recorded with the offer.
    if (isSigned && !CTrustStore::IsSha256(m_updateInfo->m_sha256))
    {
        Reject("no package hash");
        return nullptr;
    }
    if (isSigned)
        store.RaiseSerial(serial);
    log->Log("analy CheckUpdate.xml successed!");
    // The local copy is deleted only on this path; the failure returns above leave it in the temp
    // directory.
    wxRemoveFile(local);

    const wxArrayString forced = m_updateInfo->m_forceVersions;
    const bool isForced = IsForced(forced, m_settings->GetAppVersion());
    const bool isNewer =
        m_utility->CompareVersions(m_updateInfo->m_version, m_settings->GetAppVersion()) == 1;
    // Install mode takes only the package a verified check offered.
    if (isSigned && (isForced || isNewer))
        store.RecordOffer(m_updateInfo->m_version, m_updateInfo->m_downloadUri,
                          m_updateInfo->m_sha256);
    // A forced match wins over a newer version. The value 1 marks a forced update and 0 a normal
    // one.
    if (isForced)
    {
        PostEventToParent(EVT_TASK_COMPLETE, TASK_CHECKVERSION, 1);
        return nullptr;
    }
    if (isNewer)
    {
        // Logged before posting, so that the line never races the application's own.
        log->Log("Check Version Complete!");
        PostEventToParent(EVT_TASK_COMPLETE, TASK_CHECKVERSION, 0);
        return nullptr;
    }
    // Reached when the offer is neither forced nor newer, for example an equal or older version.
    PostEventToParent(EVT_TASK_ERROR, ERROR_NONEWVERSION, 0);
    return nullptr;
}

void CCheckVersion::DownloadFailed(const wxString& name)
{
    CLog* log = CLog::Get();
    log->Log("download " + name + " failed!");
    if (!m_transferError.empty())
        log->Log(m_transferError);
    PostEventToParent(EVT_TASK_ERROR, ERROR_SERVERERROR, 0);
}

bool CCheckVersion::DownloadSignature(const wxString& url, const wxString& file)
{
    return DownloadFile(url + SIGNATURE_SUFFIX, file, false);
}

bool CCheckVersion::IsTrusted(const wxString& file, const wxString& signatureFile,
                              unsigned long long lowestSerial, unsigned long long& serial,
                              wxString& reason)
{
    // This is still the status of the signature transfer, the last one Download ran.
    const long status = m_responseCode;
    std::string data;
    std::string signature;
    const bool read = CUtility::ReadWholeFile(file, MAX_DOWNLOAD, data) &&
                      CUtility::ReadWholeFile(signatureFile, MAX_DOWNLOAD, signature);
    // The signature file is removed whether or not the reads succeeded.
    wxRemoveFile(signatureFile);
    // An error page in place of the signature, or nothing at all.
    if (status >= 400 || signature.empty())
    {
        reason = "no signature";
        return false;
    }
    // This is tested after the status, so an error status or an empty signature reports "no
    // signature" even when a read also failed.
    if (!read)
    {
        reason = "malformed signature";
        return false;
    }
    // The current time goes in as seconds since the epoch, together with the store's serial as the
    // lowest acceptable serial.
    return m_keys->Check(data, signature, static_cast<long long>(std::time(nullptr)), lowestSerial,
                         serial, reason);
}

void CCheckVersion::Reject(const wxString& reason)
{
    CLog* log = CLog::Get();
    log->Log("CheckUpdate.xml rejected: " + reason);
    log->Log("analy CheckUpdate.xml failed!");
    PostEventToParent(EVT_TASK_ERROR, ERROR_FILECORRUPT, 0);
}

// Each entry is either one version, matched when CompareVersions returns 0, or a range split at
// the first dash: "3.1-3.4" gives low "3.1" and high "3.4". A range matches when either end
// compares equal, or when low compares 2 and high compares 1 against installed; 1 is the code
// Entry reads as newer. An empty list yields false.
bool CCheckVersion::IsForced(const wxArrayString& forced, const wxString& installed)
{
    for (const wxString& entry : forced)
    {
        const int dash = entry.Find('-');
        if (dash == wxNOT_FOUND)
        {
            if (m_utility->CompareVersions(entry, installed) == 0)
                return true;
            continue;
        }
        const wxString low = entry.Left(dash);
        const wxString high = entry.Mid(dash + 1);
        if (m_utility->CompareVersions(low, installed) == 0 ||
            m_utility->CompareVersions(high, installed) == 0 ||
            (m_utility->CompareVersions(low, installed) == 2 &&
             m_utility->CompareVersions(high, installed) == 1))
            return true;
    }
    return false;
}

bool CCheckVersion::DownloadFile(wxString url, wxString file, bool /*flag*/)
{
    // Both results are cleared first, so a refused scheme leaves status 0 and no error text from
    // an earlier transfer.
    m_responseCode = 0;
    m_transferError.clear();
    const wxString scheme = url.BeforeFirst(':');
    if (url.Find(':') == wxNOT_FOUND || (scheme != "http" && scheme != "https"))
        return false;
    return Download(url, file) != 0;
}

int CCheckVersion::Download(wxString url, wxString file)
{
    char narrowUrl[URL_BUFFER] = {};
    // With a null target, wcstombs returns the byte count without the terminator, or -1 for a
    // character the locale cannot convert. A URL of 1024 bytes or more is refused, which keeps the
    // zeroed last byte as the terminator.
    const size_t length = std::wcstombs(nullptr, url.wc_str(), 0);
    if (length == static_cast<size_t>(-1) || length >= URL_BUFFER)
        return 0;
    std::wcstombs(narrowUrl, url.wc_str(), URL_BUFFER - 1);

    // Opening truncates any earlier file of that name, even when the transfer then fails.
    Target target = {std::fopen(file.mb_str(wxConvLibc), "w"), 0};
    if (target.file == nullptr)
        return 0;

    // A reset handle keeps its connections and TLS sessions, and nothing else.
    if (m_curl != nullptr)
        curl_easy_reset(m_curl);
    else
        m_curl = curl_easy_init();
    // If curl_easy_init fails, result stays CURLE_FAILED_INIT and the opened file is still closed
    // below.
    CURLcode result = CURLE_FAILED_INIT;
    char error[CURL_ERROR_SIZE] = {};
    if (m_curl != nullptr)
    {
        CURL* handle = m_curl;
        curl_easy_setopt(handle, CURLOPT_URL, narrowUrl);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &target);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CCheckVersion::Callback_Write_Func);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 60L);
        // Together with the next option, this abandons a transfer that stays under 1 byte/s for
        // m_stallSeconds seconds.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, m_stallSeconds);
        // libcurl then uses no signals for its timeouts, which matters on a worker thread.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        // When this is empty, libcurl uses its default certificate authorities.
        const wxString authorities = CRuntimeConfig::GetCaFile();
        if (!authorities.empty())
            curl_easy_setopt(handle, CURLOPT_CAINFO,
                             static_cast<const char*>(authorities.fn_str()));
        ApplyProxy(handle);
        result = curl_easy_perform(handle);
        // CURLOPT_FAILONERROR is not set, so an error page such as a 404 still counts as success
        // and lands in the file. This status lets IsTrusted tell such a page apart; a failed
        // connection leaves 0.
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &m_responseCode);
        // The error buffer is this call's.
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    }
    // The last buffered bytes are written here: a full disk shows only now.
    const bool flushed = std::fclose(target.file) == 0;
    // Only HTTPS failures say why: the log of a plain transfer stays as it always was.
    if (result != CURLE_OK && url.StartsWith("https:"))
        m_transferError = wxString::FromUTF8(error[0] != '\0' ? error : curl_easy_strerror(result));
    // Success needs both a completed transfer and a clean close.
    return result == CURLE_OK && flushed ? 1 : 0;
}

void CCheckVersion::ApplyProxy(void* curl) const
{
    // Any type other than none, HTTP and SOCKS4 is set up as SOCKS5.
    const int type = m_proxy != nullptr ? m_proxy->GetType() : PROXY_NONE;
    if (type == PROXY_NONE)
        return;
    if (type == PROXY_HTTP)
    {
        // Ask the proxy to tunnel rather than to forward the request.
        curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    }
    else if (type == PROXY_SOCKET4)
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4));
    else
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5));
    // libcurl copies string options, so the converted texts need not outlive the calls.
    curl_easy_setopt(curl, CURLOPT_PROXY, static_cast<const char*>(m_proxy->GetHost().utf8_str()));
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(m_proxy->GetPort()));
    // Credentials are set only when the proxy asks for authentication.
    if (!m_proxy->HasAuthentication())
        return;
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME,
                     static_cast<const char*>(m_proxy->GetUserName().utf8_str()));
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD,
                     static_cast<const char*>(m_proxy->GetPassword().utf8_str()));
}

size_t CCheckVersion::Callback_Write_Func(void* data, size_t size, size_t count, void* stream)
{
    Target* target = static_cast<Target*>(stream);
    // The block's length is size*count bytes. A block that would push the total past MAX_DOWNLOAD
    // is refused whole: with 100 bytes of room left, a 200-byte block writes nothing. Returning 0
    // makes libcurl fail the transfer with a write error.
    const long long bytes = static_cast<long long>(size * count);
    if (target->written + bytes > MAX_DOWNLOAD)
        return 0;
    const size_t written = std::fwrite(data, size, count, target->file);
    // A short fwrite also returns less than the block's count, and libcurl fails the transfer in
    // that case too.
    target->written += static_cast<long long>(written * size);
    return written;
}
