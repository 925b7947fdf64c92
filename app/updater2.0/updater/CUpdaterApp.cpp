#include "CUpdaterApp.h"

#include "CCheckVersion.h"
#include "CHostMessage.h"
#include "CLog.h"
#include "CPackageExtractor.h"
#include "CRuntimeConfig.h"
#include "CSettings.h"
#include "CTrustStore.h"
#include "CUpdateClient.h"
#include "CUpdateDirectory.h"
#include "CUpdateInfo.h"
#include "CXmlFile.h"
#include "UpdaterConstants.h"

#include <ace/Init_ACE.h>
#include <ace/Process_Mutex.h>

#include <curl/curl.h>

#include <wx/apptrait.h>
#include <wx/cmdline.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/socket.h>
#include <wx/utils.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

wxIMPLEMENT_CLASS(CUpdaterApp, wxApp);

wxBEGIN_EVENT_TABLE(CUpdaterApp, wxApp)
    EVT_TASK_HANDLER(EVT_TASK_START, CUpdaterApp::OnTaskStart)
    EVT_TASK_HANDLER(EVT_TASK_COMPLETE, CUpdaterApp::OnTaskComplete)
    EVT_TASK_HANDLER(EVT_TASK_CONTROL, CUpdaterApp::OnTaskControl)
    EVT_TASK_HANDLER(EVT_TASK_ERROR, CUpdaterApp::OnError)
wxEND_EVENT_TABLE()

namespace
{
const char LOCK_NAME[] = "Vaskor_Updater";
const mode_t LOCK_MODE = 0666;
const char LOG_FILE[] = "update.txt";
const char KEYS_DIRECTORY[] = "keys";

// A failed assertion in the toolkit must not open a dialog in a process nobody sees.
void AssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg)
{
    std::fprintf(
        stderr, "%s:%d: %s: assertion \"%s\" failed: %s\n",
        static_cast<const char*>(file.utf8_str()), line, static_cast<const char*>(func.utf8_str()),
        static_cast<const char*>(cond.utf8_str()), static_cast<const char*>(msg.utf8_str()));
}

wxString WithoutTrailingSeparator(const wxString& directory)
{
    return directory.length() > 1 && directory.EndsWith("/")
               ? directory.Left(directory.length() - 1)
               : directory;
}
} // namespace

CUpdaterApp::CUpdaterApp()
    : m_client(nullptr), m_task(TASK_INIT), m_thread(nullptr), m_installMode(false),
      m_forceUpdate(false), m_mutex(nullptr), m_headless(false), m_exitRequested(false),
      m_loopRunning(false)
{
}

CUpdaterApp::~CUpdaterApp() = default;

bool CUpdaterApp::Initialize(int& argc, wxChar** argv)
{
    // Without a display server to name there is nothing to try; trying costs a GTK start.
    if (wxGetenv("DISPLAY") != nullptr || wxGetenv("WAYLAND_DISPLAY") != nullptr)
    {
        wxLogNull quiet;
        if (wxApp::Initialize(argc, argv))
            return true;
    }
    m_headless = true;
    // Traits made while the GUI was being tried would drive a GTK loop that never wakes.
    delete m_traits;
    m_traits = nullptr;
    return wxAppConsole::Initialize(argc, argv);
}

wxAppTraits* CUpdaterApp::CreateTraits()
{
    if (m_headless)
        return new wxConsoleAppTraits();
    return wxApp::CreateTraits();
}

void CUpdaterApp::WakeUpIdle()
{
    // The GTK wake-up only adds an idle source under a lock of its own, and the one it adds
    // at the end of the toolkit's start-up is what later handles anything queued before the
    // loop ran: it must never be dropped.
    if (!m_headless)
    {
        wxApp::WakeUpIdle();
        return;
    }
    // The console wake-up goes through the loop, which the toolkit publishes and tears down
    // without a lock; events queued before it runs are handled when it starts.
    wxMutexLocker guard(m_wakeLock);
    if (m_loopRunning)
        wxAppConsoleBase::WakeUpIdle();
}

void CUpdaterApp::OnEventLoopEnter(wxEventLoopBase* loop)
{
    wxApp::OnEventLoopEnter(loop);
    wxMutexLocker guard(m_wakeLock);
    // The toolkit also reports entering with no loop at all.
    m_loopRunning = loop != nullptr && loop->IsMain();
}

void CUpdaterApp::OnEventLoopExit(wxEventLoopBase* loop)
{
    {
        wxMutexLocker guard(m_wakeLock);
        m_loopRunning = false;
    }
    wxApp::OnEventLoopExit(loop);
}

void CUpdaterApp::ShowMessage(const wxString& text)
{
    if (m_headless)
    {
        std::fprintf(stderr, "%s\n", static_cast<const char*>(text.utf8_str()));
        return;
    }
    wxMessageBox(text, wxMessageBoxCaptionStr, wxOK | wxCENTRE);
}

bool CUpdaterApp::OnInit()
{
    // OnExit does not run after a false start-up, so the lock is let go here.
    if (Start())
        return true;
    ReleaseLock();
    return false;
}

void CUpdaterApp::ReleaseLock()
{
    if (m_mutex == nullptr)
        return;
    m_mutex->release();
    delete m_mutex;
    m_mutex = nullptr;
}

bool CUpdaterApp::Start()
{
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxSetAssertHandler(AssertToStderr);

    CUpdateDirectory* directory = CUpdateDirectory::Get();
    if (!directory->Init())
    {
        ShowMessage("Init Folder setting failed.");
        return false;
    }
    if (!directory->CreateUpdateDirectory())
    {
        ShowMessage("Create Folder failed.");
        return false;
    }

    // Every user may take the lock: the system keeps it after a holder is killed, until the
    // next updater that ends normally, and one only its maker could take would shut every
    // other user out meanwhile.
    m_mutex = new ACE_Process_Mutex(LOCK_NAME, nullptr, LOCK_MODE);
    if (m_mutex->tryacquire() != 0)
    {
        delete m_mutex;
        m_mutex = nullptr;
        return false;
    }
    std::signal(SIGPIPE, SIG_IGN);

    m_keys.Load(BundleUpdateDirectory() + KEYS_DIRECTORY);
    wxArrayString words;
    if (argc > 1 && ParseCommandLine(words))
    {
        m_installMode = words[0] == "Install";
        if (m_installMode)
        {
            const wxString package = words.size() > 1 ? words[1] : wxString();
            const bool force = words.size() > 2 && words[2].Lower() == "force";
            Install(package, force);
            return false;
        }
        m_proxy.Set(words[0]);
    }

    if (curl_global_init(CURL_GLOBAL_ALL) != 0)
        return false;
    ACE::init();
    wxSocketBase::Initialize();
    if (!ConnectToHost())
        return false;
    ReconcileSettings();
    OpenLog();
    PostTaskEvent(EVT_TASK_COMPLETE, TASK_INIT, 0);
    std::fputs("update init", stdout);
    std::fflush(stdout);
    return true;
}

bool CUpdaterApp::ParseCommandLine(wxArrayString& words)
{
    wxCmdLineParser parser(argc, argv);
    for (int i = 1; i < argc; ++i)
        parser.AddParam(wxEmptyString, wxCMD_LINE_VAL_STRING);
    wxLogNull quiet;
    if (parser.Parse(false) != 0)
        return false;
    for (size_t i = 0; i < parser.GetParamCount(); ++i)
        words.Add(parser.GetParam(i));
    return !words.empty();
}

bool CUpdaterApp::ConnectToHost()
{
    m_client = new CUpdateClient();
    if (m_client->connect(CRuntimeConfig::GetIpcPort()))
        return true;
    m_client->disconnect();
    delete m_client;
    m_client = nullptr;
    return false;
}

wxString CUpdaterApp::BundleUpdateDirectory() const
{
    return wxPathOnly(argv[0]) + wxFILE_SEP_PATH + "../Resources/" + "update" + wxFILE_SEP_PATH;
}

void CUpdaterApp::ReconcileSettings()
{
    const wxString user = CUpdateDirectory::Get()->GetUpdateDirectory() + FILENAME_SETTINGS;
    const wxString bundle = BundleUpdateDirectory() + FILENAME_SETTINGS;
    CXmlFile::RemoveLeftovers(user);
    if (!wxFileExists(user) || CSettings::Compare(bundle, user) == 1)
        CXmlFile::Copy(bundle, user);
    CSettings::Get()->ReadFile(user);
}

void CUpdaterApp::OpenLog()
{
    CLog* log = CLog::Get();
    log->CreateLog(CUpdateDirectory::Get()->GetUpdaterTempDirectory() + LOG_FILE, false);
    log->Log("UPDATER LOG FILE");
    log->Log("================");
    log->Log(wxEmptyString);
    log->Log(wxString('*', 53));
}

int CUpdaterApp::OnExit()
{
    StopWorker();
    ReleaseLock();
    if (!m_installMode)
    {
        curl_global_cleanup();
        if (m_client != nullptr)
        {
            m_client->disconnect();
            delete m_client;
            m_client = nullptr;
            ACE::fini();
        }
    }
    CLog::Get()->CloseLog();
    return 0;
}

void CUpdaterApp::RequestExit()
{
    if (IsMainLoopRunning())
    {
        ExitMainLoop();
        return;
    }
    // Before the loop runs, Exit() would end the process at once; wait for the loop.
    if (m_exitRequested)
        return;
    m_exitRequested = true;
    CallAfter(&CUpdaterApp::ExitMainLoop);
}

void CUpdaterApp::PostTaskEvent(int type, unsigned int code, unsigned long long value)
{
    CTaskEvent event(type, code, value);
    ProcessEvent(event);
}

bool CUpdaterApp::Send(const wxString& text)
{
    return m_client != nullptr && m_client->Send(text);
}

void CUpdaterApp::StartTask(int task)
{
    m_task = task == -1 ? m_task + 1 : task;
    if (m_task == TASK_CHECKVERSION)
    {
        CLog::Get()->Log("starting task: TASK_CHECKVERSION");
        CheckVersion();
        return;
    }
    if (m_task == TASK_REQUESTUPDATE)
    {
        const CUpdateInfo* info = CUpdateInfo::Get();
        Send(CHostMessage::UpdateRequest(info->m_version, info->m_introduction, info->m_downloadUri,
                                         m_forceUpdate));
        PostTaskEvent(EVT_TASK_CONTROL, CONTROL_STOP, 0);
    }
}

bool CUpdaterApp::CheckVersion()
{
    CCheckVersion* worker = new (std::nothrow) CCheckVersion(m_installMode);
    if (worker == nullptr)
        return false;
    // Announce before the thread exists: a worker that was created but never run cannot be
    // deleted safely.
    if (!m_installMode && !Send(CHostMessage::CHECK_VERSION_ACTION))
    {
        delete worker;
        RequestExit();
        return true;
    }
    if (worker->Create() != wxTHREAD_NO_ERROR)
    {
        CLog::Get()->Log("Can't create thread!");
        delete worker;
        // No worker will ever post a result, so report and end here.
        PostTaskEvent(EVT_TASK_ERROR, ERROR_UNKNOWN, 0);
        return true;
    }
    worker->m_proxy = &m_proxy;
    worker->m_keys = &m_keys;
    worker->Run();
    StopWorker();
    m_thread = worker;
    return true;
}

void CUpdaterApp::StopWorker()
{
    if (m_thread == nullptr)
        return;
    // Killing would cancel a thread that may hold locks inside libcurl or the C library;
    // the worker posts its result just before it returns, so waiting is short.
    if (m_thread->IsPaused())
        m_thread->Resume();
    m_thread->Wait();
    delete m_thread;
    m_thread = nullptr;
}

void CUpdaterApp::OnTaskStart(CTaskEvent&) {}

void CUpdaterApp::OnTaskComplete(CTaskEvent& event)
{
    switch (event.m_code)
    {
    case TASK_INIT:
        StartTask(TASK_CHECKVERSION);
        break;
    case TASK_CHECKVERSION:
        CLog::Get()->Log("task complete: TASK_CHECKVERSION");
        m_forceUpdate = event.m_value == 1;
        StartTask(TASK_REQUESTUPDATE);
        break;
    case TASK_REQUESTUPDATE:
        StartTask(TASK_INSTALL);
        break;
    case TASK_INSTALL:
        CLog::Get()->Log("task complete: TASK_INSTALL");
        RequestExit();
        break;
    default:
        break;
    }
}

void CUpdaterApp::OnTaskControl(CTaskEvent& event)
{
    const wxInt32 argument = static_cast<wxInt32>(static_cast<wxUint32>(event.m_value));
    switch (event.m_code)
    {
    case CONTROL_GOTOTASK:
        if (argument > m_task)
            StartTask(argument);
        break;
    case CONTROL_NEXTTASK:
        StartTask(-1);
        break;
    case CONTROL_SUSPEND:
        if (m_thread != nullptr && !m_thread->IsDetached() && m_thread->IsRunning())
            m_thread->SuspendThread();
        break;
    case CONTROL_RESUME:
        if (m_thread != nullptr && !m_thread->IsDetached() && m_thread->IsPaused())
            m_thread->ResumeThread();
        break;
    case CONTROL_STOP:
        StopWorker();
        if (m_task <= TASK_REQUESTUPDATE)
            RequestExit();
        break;
    case CONTROL_EXIT:
        RequestExit();
        break;
    case CONTROL_SENDMESSAGE:
    {
        // The whole value is the address: its low half alone would cut a 64-bit pointer.
        const wchar_t* text = reinterpret_cast<const wchar_t*>(event.m_value);
        if (!Send(text != nullptr ? wxString(text) : wxString()))
            RequestExit();
        break;
    }
    default:
        break;
    }
}

void CUpdaterApp::OnError(CTaskEvent& event)
{
    if (CHostMessage::IsKnownError(event.m_code))
    {
        CLog::Get()->Log(CHostMessage::ErrorLogLine(event.m_code));
        if (m_client != nullptr)
            m_client->Send(CHostMessage::ErrorMessage(event.m_code));
    }
    PostTaskEvent(EVT_TASK_CONTROL, CONTROL_STOP, 0);
}

bool CUpdaterApp::Install(const wxString& path, bool /*force*/)
{
    const wxString directory = wxFileName(path).GetPath(wxPATH_GET_VOLUME, wxPATH_UNIX);
    CPackageExtractor extractor(directory.empty() ? wxString(".") : directory);
    if (path.empty() || !wxFileName::FileExists(path))
        return false;
    // The package is opened once: what is checked is what is unpacked.
    wxFFile package(path, "rb");
    if (!package.IsOpened() || !IsOffered(package) || !extractor.Extract(package))
        return false;
    const wxString script = extractor.Script();
    if (script.empty() || !wxFileName::FileExists(script))
        return false;
    if (::chmod(script.fn_str(), 0755) != 0)
        return false;

    const wxString hostDirectory =
        WithoutTrailingSeparator(CUpdateDirectory::Get()->GetHostAppDirectory());
    const wxString scriptDirectory = wxFileName(script).GetPath(wxPATH_GET_VOLUME, wxPATH_UNIX);
    const wchar_t* const command[] = {script.wc_str(), hostDirectory.wc_str(),
                                      scriptDirectory.wc_str(), nullptr};
    return wxExecute(command, wxEXEC_ASYNC | wxEXEC_NOHIDE | wxEXEC_NODISABLE) > 0;
}

bool CUpdaterApp::IsOffered(wxFFile& package) const
{
    if (m_keys.IsEmpty())
        return true;
    CTrustStore store(CTrustStore::UserPath());
    if (store.Load() && store.MatchesOffer(package.fp()))
        return true;
    // Install mode tells no host and writes no log: the refusal goes to standard error.
    std::fprintf(stderr, "%s: not the package of the last verified update; not installed\n",
                 static_cast<const char*>(package.GetName().utf8_str()));
    return false;
}
