/*
 * Carries out the game's platform requests on a desktop with SDL, helper programs and a file
 * chooser. A share becomes a link and goes through the same checked path as any other link:
 * CheckLink, then a spawned opener, then a detached thread that reaps it. Reaper and picker
 * threads touch only shared blocks that have their own mutex and are kept alive by shared_ptr, so
 * neither needs this object to live on. SetMainThread has to supply a dispatcher before PickImage
 * will open a chooser.
 */
#include "engine/platform/DesktopPlatform.h"

#include "engine/log/Log.h"
#include "engine/platform/DataFolder.h"
#include "engine/platform/FilePicker.h"

#include <SDL.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. Passing it to posix_spawnp gives the opener our
// environment, where it finds the session's variables.
extern char** environ;

#ifndef QUORLAN_APP_VERSION
#error "QUORLAN_APP_VERSION must be defined by the build"
#endif
#ifndef QUORLAN_APP_ID
#error "QUORLAN_APP_ID must be defined by the build"
#endif

namespace engine {

namespace {

// The clipboard and screen saver calls belong to SDL's video subsystem, so their callers ask here
// first.
bool VideoIsUp() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

}  // namespace

DesktopPlatform::DesktopPlatform() : DesktopPlatform(Options{}) {}

// The folder is resolved once, so later changes to the environment have no effect. The initializer
// reads options_, not the parameter, which has been moved from by then; this relies on options_
// being declared before dataFolder_.
DesktopPlatform::DesktopPlatform(Options options)
    : options_(std::move(options)),
      dataFolder_(ResolveDataFolder(DataFolderSourcesFromEnvironment(options_.dataFolderFlag))) {}

// Does not wait for running openers or an open chooser; their threads own what they use.
DesktopPlatform::~DesktopPlatform() = default;

// Returns the reason of the first rule that fails, so the later steps can rely on the earlier
// ones, such as url[0] existing.
std::string DesktopPlatform::CheckLink(const std::string& url) {
    if (url.empty()) return "the link is empty";
    if (url.front() == '-') return "the link starts with '-'";
    for (char c : url) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
        // 0x20 without this cast.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return "the link contains a control character";
    }
    // A scheme is a letter followed by letters, digits, '+', '-' or '.', up to the first colon.
    // "a+b:c" passes, while "1a:c", ":c" and "abc" do not.
    std::size_t colon = url.find(':');
    bool schemeOk =
        colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]));
    for (std::size_t i = 1; schemeOk && i < colon; ++i) {
        auto u = static_cast<unsigned char>(url[i]);
        schemeOk = std::isalnum(u) || u == '+' || u == '-' || u == '.';
    }
    if (!schemeOk) return "the link has no scheme";
    std::string scheme = url.substr(0, colon);
    // Schemes ignore case, so "FILE:" must be refused just like "file:".
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "file") return "file links are not opened";
    return {};
}

// True means only that the opener was started. Whether it managed to open the link is known later,
// on the reaper thread, and only logged.
bool DesktopPlatform::OpenURL(const std::string& url) {
    if (std::string why = CheckLink(url); !why.empty()) {
        log::Warn("Not opening link \"{}\": {}", url, why);
        return false;
    }

    // argv points into these strings, so args must be complete before the pointers are taken and
    // must not change until the spawn returns.
    std::vector<std::string> args = {options_.openCommand, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The opener starts with default signal handling and nothing blocked, whatever this
    // process did to its own threads.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Exec resets caught signals to their default but leaves ignored ones ignored, so an ignored
    // SIGPIPE would otherwise be passed on to the opener.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the mask and the default set stored above are not applied.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, options_.openCommand.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        log::Warn("Cannot open link \"{}\": starting {} failed: {}", url, options_.openCommand,
                  std::strerror(rc));
        return false;
    }
    log::Debug("Opening link \"{}\" with {}", url, options_.openCommand);

    // Reap the opener so it leaves no zombie; the thread only holds shared state, so it may
    // outlive this object.
    {
        // Counted before the thread starts, so a WaitForOpeners called right after OpenURL cannot
        // miss this opener.
        std::lock_guard lock(openers_->mutex);
        ++openers_->running;
    }
    std::thread([openers = openers_, pid, url, command = options_.openCommand] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // An opener ended by a signal has no exit code and is reported as -1.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            log::Warn("Opening link \"{}\" failed: {} ended with status {}", url, command,
                      WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::lock_guard lock(openers->mutex);
        --openers->running;
        openers->changed.notify_all();
    }).detach();
    return true;
}

// Returns at once when nothing runs. An opener started during the wait is counted too and prolongs
// it.
void DesktopPlatform::WaitForOpeners() {
    std::unique_lock lock(openers_->mutex);
    openers_->changed.wait(lock, [&] { return openers_->running == 0; });
}

void DesktopPlatform::Quit() {
    if (!options_.onQuit) {
        log::Warn("Quit requested, but the app installed no quit handler");
        return;
    }
    options_.onQuit();
}

// Replaces the earlier handler; an empty function makes Quit only log a warning.
void DesktopPlatform::SetQuitHandler(std::function<void()> onQuit) {
    options_.onQuit = std::move(onQuit);
}

void DesktopPlatform::Vibrate() {
    log::Debug("Vibrate: no vibration on the desktop");
}

// Before video is up this reads the text kept in the process. That text is not carried over to
// SDL's clipboard once video starts.
std::string DesktopPlatform::GetClipboardText() {
    if (!VideoIsUp()) return clipboard_;
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    // SDL allocated the text, so it has to go back through SDL_free.
    SDL_free(text);
    return out;
}

void DesktopPlatform::SetClipboardText(const std::string& text) {
    if (!VideoIsUp()) {
        clipboard_ = text;
        return;
    }
    if (SDL_SetClipboardText(text.c_str()) != 0)
        log::Warn("Cannot set the clipboard: {}", SDL_GetError());
}

namespace {

// The link scheme through which the desktop reaches a messaging app, by its application id.
std::string SchemeOf(const std::string& appId) {
    // An app added here also needs its own branch in ShareLink, or shares to it fall through to
    // the mail composer.
    if (appId == "com.whatsapp") return "whatsapp";
    if (appId == "com.facebook.orca") return "fb-messenger";
    return {};
}

// Escapes everything but unreserved characters, so "a&b c" becomes "a%26b%20c" and an '&' in a
// message cannot start another field of the link.
std::string Escaped(const std::string& text) {
    char* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string out = escaped != nullptr ? escaped : "";
    g_free(escaped);
    return out;
}

}  // namespace

std::string DesktopPlatform::ShareLink(const ShareRequest& request) {
    const std::string scheme = SchemeOf(request.targetApp);
    if (scheme == "whatsapp") return "whatsapp://send?text=" + Escaped(request.message);
    if (scheme == "fb-messenger") return "fb-messenger://share?link=" + Escaped(request.message);
    return "mailto:?subject=" + Escaped(request.subject) + "&body=" + Escaped(request.message);
}

// The clipboard is filled first, so the player can still paste the message when no handler starts.
void DesktopPlatform::ShareText(const ShareRequest& request) {
    SetClipboardText(request.message);
    const bool opened = OpenURL(ShareLink(request));
    log::Info("Share \"{}\" ({}{}): {}; the message is also on the clipboard", request.subject,
              request.chooserTitle,
              request.targetApp.empty() ? std::string() : ", for " + request.targetApp,
              opened ? "opened" : "no handler could be started");
}

// Blocks until the query program exits. An id without a known scheme is answered without starting
// it.
bool DesktopPlatform::IsAppInstalled(const std::string& appId) {
    const std::string scheme = SchemeOf(appId);
    if (scheme.empty()) return false;
    const std::string type = "x-scheme-handler/" + scheme;
    // These pointers borrow from options_ and type, both of which outlive the synchronous call.
    std::vector<char*> argv = {options_.mimeCommand.data(), const_cast<char*>("query"),
                               const_cast<char*>("default"), const_cast<char*>(type.c_str()),
                               nullptr};
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const gboolean ran =
        g_spawn_sync(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &out, nullptr, &status, &error);
    std::string handler = out != nullptr ? out : "";
    g_free(out);
    if (!ran) {
        log::Info("Cannot ask {} for the {} handler: {}", options_.mimeCommand, type,
                  error != nullptr ? error->message : "unknown error");
        if (error != nullptr) g_error_free(error);
        return false;
    }
    // The answer ends in a newline, so without trimming, a blank line would count as a handler.
    while (!handler.empty() && std::isspace(static_cast<unsigned char>(handler.back())))
        handler.pop_back();
    // Needs both a successful exit and a named handler.
    return g_spawn_check_wait_status(status, nullptr) && !handler.empty();
}

// Picker threads post while holding this same mutex. Once a call with null has returned, none of
// them can still be using the old dispatcher, which may then be destroyed.
void DesktopPlatform::SetMainThread(Dispatcher* dispatcher) {
    std::lock_guard lock(picking_->mutex);
    picking_->dispatcher = dispatcher;
}

void DesktopPlatform::PickImage(int, ImagePicked onPicked) {
    {
        std::unique_lock lock(picking_->mutex);
        const char* refused = picking_->dispatcher == nullptr ? "no app runs to answer"
                              : picking_->open                ? "a chooser is open already"
                                                              : nullptr;
        if (refused != nullptr) {
            // The callback may call PickImage or SetMainThread again, which would deadlock on this
            // non-recursive mutex if it were still held.
            lock.unlock();
            log::Info("Picking a picture: {}", refused);
            if (onPicked) onPicked(std::nullopt);
            return;
        }
        // Set under the lock that made the check, so two callers cannot both open a chooser.
        picking_->open = true;
    }
    // The chooser waits for the player, so it runs beside the frames; the scale to the
    // asked size happens where the picked file is stored.
    std::thread([picking = picking_, onPicked = std::move(onPicked)] {
        // Runs without the lock, because the player may take any amount of time and SetMainThread
        // must not wait for that.
        std::optional<std::filesystem::path> picked = PickPictureFile("Choose a photo");
        std::lock_guard lock(picking->mutex);
        // Cleared even when the answer is dropped, and before it is posted, so the callback can
        // start another pick.
        picking->open = false;
        if (picking->dispatcher != nullptr && onPicked)
            picking->dispatcher->Post([onPicked, picked] { onPicked(picked); });
    }).detach();
}

std::string DesktopPlatform::AppVersion() const {
    return QUORLAN_APP_VERSION;
}

std::string DesktopPlatform::AppIdentifier() const {
    return QUORLAN_APP_ID;
}

// Ensures the folder on every call, so one deleted while the app runs is made again.
std::filesystem::path DesktopPlatform::DataFolder() {
    EnsureFolder(dataFolder_);
    return dataFolder_;
}

void DesktopPlatform::SetKeepScreenAwake(bool awake) {
    keepAwake_ = awake;
    if (!VideoIsUp()) {
        log::Debug("Keep screen awake {}: no video yet", awake ? "on" : "off");
        return;
    }
    if (awake)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

}  // namespace engine
