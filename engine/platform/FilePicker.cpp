/*
 * Asks the player for one picture, over D-Bus through the desktop portal or else by running
 * zenity. The portal replies to the call at once and sends the choice later as a signal, so
 * PickWithPortal subscribes, calls, and then runs a private main loop until a callback fills in
 * the PortalAnswer on its stack. The portal's file URI is decoded into a path, whereas zenity
 * prints a plain path into a pipe. Everything happens on the calling thread, which blocks
 * meanwhile.
 */
#include "engine/platform/FilePicker.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "engine/log/Log.h"

extern char** environ;

namespace engine {

namespace {

// The portal filters by these types and zenity by the file patterns in PickWithZenity, so a format
// has to be added in both places.
constexpr const char* kMimeTypes[] = {"image/png", "image/jpeg", "image/gif", "image/bmp"};

// The digit's value, with 'a' and 'A' both giving 10, or -1 for a character that is no hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What the portal's Response signal carries, and whether it came.
struct PortalAnswer {
    bool answered = false;
    // Starts non-zero because 0 means a file was chosen; a portal that vanishes never writes this
    // field.
    guint32 response = 2;
    std::optional<std::filesystem::path> file;
    GMainLoop* loop = nullptr;
};

// Runs inside g_main_loop_run on the thread that waits in PickWithPortal, so the answer needs no
// lock.
void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
    auto* answer = static_cast<PortalAnswer*>(data);
    GVariant* results = nullptr;
    // The '@' form hands over a reference to the results, which is released at the end.
    g_variant_get(parameters, "(u@a{sv})", &answer->response, &results);
    answer->answered = true;
    if (answer->response == 0 && results != nullptr) {
        const gchar** uris = nullptr;
        // "^a&s" allocates only the array; the strings still belong to results. That is why a
        // plain g_free is enough and why the URI is converted before results is released.
        if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris != nullptr && uris[0]) {
            answer->file = PathFromFileUri(uris[0]);
        }
        g_free(uris);
    }
    if (results != nullptr) g_variant_unref(results);
    g_main_loop_quit(answer->loop);
}

// The portal went away with its dialog open: no answer will come.
void OnPortalVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* answer = static_cast<PortalAnswer*>(data);
    // The name may also vanish after a Response has been handled, and that answer must stand.
    if (answer->answered) return;
    log::Warn("The desktop portal ended without answering");
    answer->answered = true;
    g_main_loop_quit(answer->loop);
}

// The portal's dialog. Nothing (and `reached` false) when there is no session bus or no
// portal on it; `reached` true when the portal answered, chosen or cancelled.
std::optional<std::filesystem::path> PickWithPortal(const std::string& title, bool& reached) {
    reached = false;
    // GDBus delivers signals to the context that was the thread's default when subscribing.
    // Pushing a private one first makes the callbacks run in the loop below and not on the main
    // thread.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::optional<std::filesystem::path> picked;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        log::Info("No desktop portal: {}", error != nullptr ? error->message : "no session bus");
        g_clear_error(&error);
    } else {
        // The request's object path follows from our bus name and a token of our choice, so
        // the answer can be listened for before the call is made.
        std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without ':'
        // The portal builds request paths from the bus name without its colon and with dots
        // replaced, so ":1.42" becomes "1_42".
        for (char& c : sender)
            if (c == '.') c = '_';
        const std::string token = "quorlan" + std::to_string(std::random_device{}() % 1000000);
        const std::string requestPath =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        PortalAnswer answer;
        answer.loop = g_main_loop_new(context, FALSE);
        // No match rule is added on the bus, so this hears only signals addressed to this
        // connection. The subscription holds a bare pointer to answer and must be removed before
        // answer goes out of scope.
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response",
            requestPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, OnResponse, &answer,
            nullptr);

        GVariantBuilder patterns;
        g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
        // The 1 marks the entry as a MIME type; 0 would make it a file name pattern.
        for (const char* mime : kMimeTypes) g_variant_builder_add(&patterns, "(us)", 1u, mime);
        GVariantBuilder filters;
        g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
        // Adding a builder to another one ends the inner one, so patterns, filters and options
        // have to be completed in this order.
        g_variant_builder_add(&filters, "(sa(us))", "Pictures", &patterns);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        // Must be the token used in requestPath, or the Response would arrive on a path nobody
        // listens to.
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));

        // The ten seconds limit only the wait for the request handle, not the time the player
        // spends in the dialog.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.FileChooser", "OpenFile",
            g_variant_new("(ssa{sv})", "", title.c_str(), &options), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
        if (reply == nullptr) {
            log::Info("No desktop portal: {}", error != nullptr ? error->message : "no reply");
            g_clear_error(&error);
        } else {
            // The returned handle is not needed, since its path was worked out above.
            g_variant_unref(reply);
            reached = true;
            // The watch also reports a name that already has no owner, so a portal that quit right
            // after replying cannot leave the loop waiting. A Response that came early is queued
            // in this context until the loop runs.
            const guint watch = g_bus_watch_name_on_connection(
                bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                OnPortalVanished, &answer, nullptr);
            while (!answer.answered) g_main_loop_run(answer.loop);
            g_bus_unwatch_name(watch);
            if (answer.response == 0 && answer.file) picked = answer.file;
        }
        // Stops the callbacks before the loop and answer they point to are gone.
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_main_loop_unref(answer.loop);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return picked;
}

// zenity's dialog; nothing when cancelled or when zenity cannot be started.
std::optional<std::filesystem::path> PickWithZenity(const std::string& title) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its choice into the pipe as standard output and has no use for the read
    // end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The title is part of a single argument and no shell is involved, so spaces and quotes in it
    // need no escaping.
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + title,
                                     "--file-filter=Pictures | *.png *.PNG *.jpg *.JPG *.jpeg "
                                     "*.JPEG *.gif *.GIF *.bmp *.BMP"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        log::Warn("No file chooser: neither a desktop portal nor zenity ({})", std::strerror(rc));
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // Zero means end of output. It can only come because our own copy of the write end was closed
    // above.
    while ((n = ::read(out[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        // The size is tested before appending, so text can reach 64 KiB plus one buffer, 69632
        // bytes, before reading stops.
        if (n < 0 || text.size() > 64 * 1024) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;  // cancelled
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return std::filesystem::path(text);
}

}  // namespace

std::optional<std::filesystem::path> PathFromFileUri(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    // substr shortens itself for a short input, so a URI of fewer than seven characters simply
    // fails the comparison.
    if (uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    uri.remove_prefix(kScheme.size());
    // "file:///x" has an empty host; "file://localhost/x" names this machine.
    if (uri.substr(0, 9) == "localhost") uri.remove_prefix(9);
    if (uri.empty() || uri.front() != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%') {
            // In "/a%20b" the digits give 2 * 16 + 0 = 32, a space, and the index then skips both
            // digits. A cut-off escape such as "%2" at the end yields -1 and refuses the whole
            // URI.
            const int hi = i + 1 < uri.size() ? HexValue(uri[i + 1]) : -1;
            const int lo = i + 2 < uri.size() ? HexValue(uri[i + 2]) : -1;
            if (hi < 0 || lo < 0) return std::nullopt;
            const char c = static_cast<char>(hi * 16 + lo);
            // File calls taking C strings would stop at this byte and reach a different path.
            if (c == '\0') return std::nullopt;
            path.push_back(c);
            i += 2;
        } else {
            path.push_back(uri[i]);
        }
    }
    return std::filesystem::path(path);
}

std::optional<std::filesystem::path> PickPictureFile(const std::string& title) {
    bool reached = false;
    auto picked = PickWithPortal(title, reached);
    // A cancelled portal dialog also counts as reached, so the player is not shown a second
    // chooser after declining the first.
    if (reached) return picked;
    return PickWithZenity(title);
}

}  // namespace engine
