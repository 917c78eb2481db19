// Starting children ourselves (posix_spawn on VTE's pseudo-terminal) rather than through
// vte_terminal_spawn_async: VTE's spawn merges the environment through a hash table (losing
// order and the second COLORTERM, adding PWD and VTE_VERSION) and drops its child watch with
// the widget or on a new spawn, which would leave the old child unreaped. posix_spawn
// (glibc's clone with CLONE_VFORK) copies none of the GUI process's memory maps, as a fork
// with a child-setup callback would.
#include "platform/linux/VteTerminalView.h"

#include "platform/linux/DescriptorWatches.h"
#include "platform/linux/GlibHandles.h"
#include "platform/linux/Milestones.h"
#include "platform/linux/TerminalEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtkmm/widget.h>
#include <spawn.h>
#include <string_view>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vte/vte.h>

namespace driftdeck {

namespace {

// The view a terminal widget belongs to, found from the widget (which widget has the focus).
constexpr const char* viewKey = "driftdeck-terminal-view";

struct FontDescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

VteTerminal* vte(GtkWidget* widget) {
    return VTE_TERMINAL(widget);
}

GdkRGBA rgba(const Color& c) {
    return GdkRGBA{c.red, c.green, c.blue, c.alpha};
}

// NULL-terminated views of string lists for the C calls; the strings stay owned by `source`.
std::vector<char*> cStrings(const std::vector<std::string>& source) {
    std::vector<char*> out;
    out.reserve(source.size() + 1);
    for (const std::string& s : source)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

bool isEnterableDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// A folder that vanished since the session was made must not stop the child: fall back to
// the child's HOME, then to the root.
std::string enterableDirectory(const TerminalLaunch& launch) {
    if (isEnterableDirectory(launch.workingDirectory))
        return launch.workingDirectory;
    for (const std::string& entry : launch.environment)
        if (entry.starts_with("HOME=") && isEnterableDirectory(entry.substr(5)))
            return entry.substr(5);
    return "/";
}

// What VTE's child set-up does after a fork, as spawn attributes: a new session whose
// controlling terminal is the pseudo-terminal (opened by name, after setsid) on 0, 1 and 2;
// default signal handlers and no blocked signal; no other descriptor; the working folder.
class SpawnSetup {
public:
    SpawnSetup(const char* terminal, const char* directory) {
        posix_spawnattr_init(&attributes_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addchdir_np(&actions_, directory);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, terminal, O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions_, STDIN_FILENO, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, STDIN_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The executable is run as given: no search of PATH.
    int spawn(pid_t& pid, const char* executable, char* const argv[], char* const envp[]) const {
        return posix_spawn(&pid, executable, &actions_, &attributes_, argv, envp);
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The shell's convention: the exit status, or 128 + the signal that ended the child.
std::int32_t exitCodeOf(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return waitStatus;
}

struct ChildWatch {
    std::shared_ptr<VteTerminalView*> view;
};

} // namespace

// GObject signal trampolines; `data` is the view, and every handler is disconnected before
// the view goes away.
struct VteTerminalView::Signals {
    static gboolean rearmOutputWatch(gpointer data) {
        auto* self = static_cast<VteTerminalView*>(data);
        self->outputRest_ = 0;
        DescriptorWatches::onMainContext().rearm(self->outputWatch_);
        return G_SOURCE_REMOVE;
    }
    static void bell(VteTerminal*, gpointer data) {
        auto* self = static_cast<VteTerminalView*>(data);
        if (self->bellHook_)
            self->bellHook_();
    }
    static void titleChanged(VteTerminal* terminal, gpointer data) {
        auto* self = static_cast<VteTerminalView*>(data);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        const char* title = vte_terminal_get_window_title(terminal);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (auto delegate = self->delegate_.lock())
            delegate->titleChanged(title ? title : "");
    }
    static void directoryChanged(VteTerminal* terminal, gpointer data) {
        auto* self = static_cast<VteTerminalView*>(data);
        const char* uri = vte_terminal_get_current_directory_uri(terminal);
        CharPtr path(uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr);
        if (auto delegate = self->delegate_.lock(); delegate && path)
            delegate->currentDirectoryChanged(path.get());
    }
    static void sizeAllocated(GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
        auto* self = static_cast<VteTerminalView*>(data);
        self->lastSize_ = {allocation->width, allocation->height};
        int columns = static_cast<int>(vte_terminal_get_column_count(vte(widget)));
        int rows = static_cast<int>(vte_terminal_get_row_count(vte(widget)));
        if (columns == self->columns_ && rows == self->rows_)
            return;
        self->columns_ = columns;
        self->rows_ = rows;
        if (auto delegate = self->delegate_.lock())
            delegate->gridSizeChanged(columns, rows);
    }
    // Back in its parking window, the terminal keeps the size it had in its pane: a new
    // size would resize the pseudo-terminal, and the child's redraw on SIGWINCH is output
    // that could make an idle session look busy, then quiet.
    static void parentSet(GtkWidget* widget, GtkWidget*, gpointer data) {
        auto* self = static_cast<VteTerminalView*>(data);
        if (gtk_widget_get_parent(widget) == self->parking_ && self->lastSize_.first > 0)
            gtk_window_set_default_size(GTK_WINDOW(self->parking_), self->lastSize_.first,
                                        self->lastSize_.second);
    }
    static void childWatch(GPid pid, gint waitStatus, gpointer data) {
        g_spawn_close_pid(pid);
        if (VteTerminalView* view = *static_cast<ChildWatch*>(data)->view)
            view->childEnded(pid, waitStatus);
    }
};

VteTerminalView::VteTerminalView(int width, int height)
    : terminal_(GTK_WIDGET(g_object_ref_sink(vte_terminal_new()))),
      parking_(gtk_offscreen_window_new()), self_(std::make_shared<VteTerminalView*>(this)) {
    // A VTE that was never realized keeps no text and warns when destroyed; an off-screen
    // window of the requested frame realizes it until a pane takes it (see park()).
    gtk_window_set_default_size(GTK_WINDOW(parking_), width, height);
    gtk_container_add(GTK_CONTAINER(parking_), terminal_);
    g_signal_connect(terminal_, "bell", G_CALLBACK(Signals::bell), this);
    g_signal_connect(terminal_, "window-title-changed", G_CALLBACK(Signals::titleChanged), this);
    g_signal_connect(terminal_, "current-directory-uri-changed",
                     G_CALLBACK(Signals::directoryChanged), this);
    g_signal_connect_after(terminal_, "size-allocate", G_CALLBACK(Signals::sizeAllocated), this);
    g_signal_connect(terminal_, "parent-set", G_CALLBACK(Signals::parentSet), this);
    g_object_set_data(G_OBJECT(terminal_), viewKey, this);
}

VteTerminalView::~VteTerminalView() {
    park(); // an unrealized VTE warns when destroyed
    *self_ = nullptr;
    g_object_set_data(G_OBJECT(terminal_), viewKey, nullptr);
    stopWatchingOutput();
    g_signal_handlers_disconnect_by_data(terminal_, this);
    // Destroying the widget closes the pseudo-terminal's master, which hangs up the child's
    // terminal; our watch reaps the child whenever it ends.
    gtk_widget_destroy(terminal_);
    g_object_unref(terminal_);
    gtk_widget_destroy(parking_);
}

// Realized only once the session's font is set (or the widget is needed first): a terminal
// realized with the default font caches that font and, when ours replaces it, VTE keeps the
// unused one for 30 s and then wakes the idle process to free it.
void VteTerminalView::park() {
    if (parked_)
        return;
    parked_ = true;
    gtk_widget_show_all(parking_);
}

VteTerminalView* VteTerminalView::of(GtkWidget* widget) {
    return widget ? static_cast<VteTerminalView*>(g_object_get_data(G_OBJECT(widget), viewKey))
                  : nullptr;
}

Gtk::Widget& VteTerminalView::widget() {
    park();
    return *Glib::wrap(terminal_);
}

void VteTerminalView::setDelegate(std::weak_ptr<TerminalViewDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void VteTerminalView::setOutputActivity(std::function<void()> callback) {
    outputActivity_ = std::move(callback);
}

void VteTerminalView::setBellHook(std::function<void()> hook) {
    bellHook_ = std::move(hook);
}

std::vector<std::string> VteTerminalView::baseEnvironment(std::string_view terminalName,
                                                          bool trueColor) const {
    return terminalBaseEnvironment(terminalName, trueColor, [](const char* name) {
        return static_cast<const char*>(std::getenv(name));
    });
}

void VteTerminalView::startProcess(const TerminalLaunch& launch) {
    park();
    GError* rawError = nullptr;
    VtePty* pty = vte_pty_new_sync(VTE_PTY_DEFAULT, nullptr, &rawError);
    char terminal[64];
    if (!pty || ptsname_r(vte_pty_get_fd(pty), terminal, sizeof terminal) != 0) {
        ErrorPtr error(rawError);
        if (pty)
            g_object_unref(pty);
        reportFailure();
        return;
    }

    std::vector<std::string> argvStrings{launch.argv0};
    argvStrings.insert(argvStrings.end(), launch.arguments.begin(), launch.arguments.end());
    auto argv = cStrings(argvStrings);
    auto envp = cStrings(launch.environment);
    std::string directory = enterableDirectory(launch);

    pid_t pid = -1;
    if (SpawnSetup(terminal, directory.c_str())
            .spawn(pid, launch.executable.c_str(), argv.data(), envp.data()) != 0) {
        g_object_unref(pty);
        reportFailure();
        return;
    }

    // Replacing the pseudo-terminal hangs up any earlier child's terminal.
    vte_terminal_set_pty(vte(terminal_), pty);
    g_object_unref(pty);
    pid_ = pid;
    Milestones::once("shell-running", "pid=" + std::to_string(pid));
    watchOutput();
    watchChild(pid);
}

// Through the shared set, so the child costs the loop's turns nothing while it runs; the watch
// outlives the view and reaps the child whenever it ends.
void VteTerminalView::watchChild(pid_t pid) {
    // By number: this C library's header declares the wrapper without C linkage.
    UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!process) { // a kernel without process descriptors
        g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, Signals::childWatch, new ChildWatch{self_},
                               [](gpointer data) { delete static_cast<ChildWatch*>(data); });
        return;
    }
    DescriptorWatches::onMainContext().add(std::move(process), EPOLLIN, false,
                                           [pid, view = self_](std::uint32_t) {
                                               int status = 0;
                                               pid_t reaped = waitpid(pid, &status, WNOHANG);
                                               if (reaped == 0 || (reaped < 0 && errno == EINTR))
                                                   return true;
                                               if (*view)
                                                   (*view)->childEnded(pid, status);
                                               return false;
                                           });
}

void VteTerminalView::reportFailure() {
    pid_ = -1;
    if (auto delegate = delegate_.lock())
        delegate->childFailedToStart();
}

void VteTerminalView::childEnded(pid_t pid, int waitStatus) {
    if (pid != pid_)
        return; // a child this view has already replaced
    pid_ = -1;
    stopWatchingOutput();
    if (auto delegate = delegate_.lock())
        delegate->childExited(exitCodeOf(waitStatus));
}

// Bytes from the child wait on the pseudo-terminal: that alone is output. (VTE's
// contents-changed also fires when a resize, a new parent, a theme or a font reflows the
// screen.) The watch runs before VTE's own reader, which has a lower priority, then rests
// while VTE reads. It watches a duplicate of VTE's descriptor, closed with the watch, so that
// a number VTE closes and a new terminal reuses is never taken for this one.
void VteTerminalView::watchOutput() {
    stopWatchingOutput();
    int fd = ptyMasterFd();
    UniqueFd copy(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
    if (!copy)
        return;
    outputWatch_ = DescriptorWatches::onMainContext().add(
        std::move(copy), EPOLLIN, true, [this](std::uint32_t events) {
            // A hang-up alone is no output; the watch ends when the child does.
            if (events & EPOLLIN) {
                Milestones::once("shell-output");
                if (outputActivity_)
                    outputActivity_();
            }
            outputRest_ = g_timeout_add(outputRestMilliseconds, Signals::rearmOutputWatch, this);
            return true;
        });
}

void VteTerminalView::stopWatchingOutput() {
    if (outputWatch_)
        DescriptorWatches::onMainContext().remove(std::exchange(outputWatch_, 0));
    if (outputRest_)
        g_source_remove(std::exchange(outputRest_, 0));
}

int VteTerminalView::ptyMasterFd() const {
    VtePty* pty = vte_terminal_get_pty(vte(terminal_));
    return pty ? vte_pty_get_fd(pty) : -1;
}

void VteTerminalView::terminateProcess() {
    if (pid_ > 0)
        kill(pid_, SIGTERM);
}

void VteTerminalView::setPalette(const std::vector<TerminalColor>& palette) {
    std::vector<GdkRGBA> colors;
    colors.reserve(palette.size());
    for (const TerminalColor& c : palette)
        colors.push_back(GdkRGBA{c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, 1.0});
    vte_terminal_set_colors(vte(terminal_), nullptr, nullptr, colors.data(), colors.size());
}

void VteTerminalView::setDefaultColors(const TerminalDefaultColors& colors) {
    Color background = colors.background;
    if (!colors.translucentDefaultCells)
        background.alpha = 1.0;
    GdkRGBA bg = rgba(background), fg = rgba(colors.foreground), cursor = rgba(colors.cursor),
            selection = rgba(colors.selection);
    vte_terminal_set_color_background(vte(terminal_), &bg);
    vte_terminal_set_color_foreground(vte(terminal_), &fg);
    vte_terminal_set_color_cursor(vte(terminal_), &cursor);
    vte_terminal_set_color_highlight(vte(terminal_), &selection);
}

// Listing the families takes milliseconds on a desktop with many fonts, and every session
// asks at each font change; the answer changes only with the font map, whose serial says so.
bool VteTerminalView::hasFontFamily(const std::string& family) const {
    struct Families {
        PangoFontMap* map = nullptr;
        guint serial = 0;
        std::unordered_set<std::string> names; // ASCII lower case
    };
    static Families cache; // the default font map is the main thread's
    auto lower = [](std::string_view name) {
        CharPtr folded(g_ascii_strdown(name.data(), static_cast<gssize>(name.size())));
        return std::string(folded.get());
    };
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (map != cache.map || pango_font_map_get_serial(map) != cache.serial) {
        cache = {map, pango_font_map_get_serial(map), {}};
        PangoFontFamily** families = nullptr;
        int count = 0;
        pango_font_map_list_families(map, &families, &count);
        for (int i = 0; i < count; ++i)
            cache.names.insert(lower(pango_font_family_get_name(families[i])));
        g_free(families);
    }
    return cache.names.contains(lower(family));
}

void VteTerminalView::setFont(const TerminalFont& font) {
    std::unique_ptr<PangoFontDescription, FontDescriptionFree> description(
        pango_font_description_new());
    pango_font_description_set_family(description.get(),
                                      font.family ? font.family->c_str() : "Monospace");
    pango_font_description_set_weight(description.get(), PANGO_WEIGHT_NORMAL);
    // Sizes are logical pixels, as everywhere in the panel; Pango's plain size would take
    // them as typographic points (13 would become 17.3 px).
    pango_font_description_set_absolute_size(description.get(), font.size * PANGO_SCALE);
    vte_terminal_set_font(vte(terminal_), description.get());
    park();
}

void VteTerminalView::reset() {
    vte_terminal_reset(vte(terminal_), TRUE, TRUE);
}

void VteTerminalView::copy() {
    vte_terminal_copy_clipboard_format(vte(terminal_), VTE_FORMAT_TEXT);
}

void VteTerminalView::paste() {
    vte_terminal_paste_clipboard(vte(terminal_));
}

void VteTerminalView::selectAll() {
    vte_terminal_select_all(vte(terminal_));
}

std::unique_ptr<TerminalView> VteTerminalViewFactory::make(int width, int height) {
    return std::make_unique<VteTerminalView>(width, height);
}

} // namespace driftdeck
