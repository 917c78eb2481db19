// Symbolic icons through the theme, with the pictures drawn from SVGs kept on disk.
//
// Most symbolic icons are one colour: the toolkit fills every shape with the foreground. Such
// an icon is kept once per size as its shape (drawn in opaque black) and painted in whatever
// colour a view asks for, so a new colour (a state, a light or dark look) needs no SVG. An
// icon with parts of its own colours is kept per colour as the toolkit drew it.
#include "platform/linux/SymbolImages.h"

#include "platform/linux/AtomicFile.h"
#include "platform/linux/GlibHandles.h"

#include <algorithm>
#include <cmath>
#include <gtk/gtk.h>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>

namespace driftdeck {

namespace {

constexpr GdkRGBA black{0, 0, 0, 1};

std::string describe(const GdkRGBA* colour) {
    if (!colour)
        return "-";
    CharPtr text(g_strdup_printf("%.6f %.6f %.6f %.6f", colour->red, colour->green, colour->blue,
                                 colour->alpha));
    return text.get();
}

// Where the picture of `info` is kept under `variant`: none when the theme found no SVG (other
// pictures load without the SVG loader) or the file cannot be read. The name covers the icon
// file as it is now, the size, the variant and the toolkit that draws it.
std::optional<std::filesystem::path> keptFile(GtkIconInfo* info, int size,
                                              const std::string& variant,
                                              const std::filesystem::path& folder) {
    const char* source = gtk_icon_info_get_filename(info);
    if (!source || !g_str_has_suffix(source, ".svg"))
        return std::nullopt;
    struct stat file {};
    if (::stat(source, &file) != 0)
        return std::nullopt;
    CharPtr key(g_strdup_printf("%s\n%lld %lld.%09ld\n%d\ngtk %u.%u.%u\n%s", source,
                                static_cast<long long>(file.st_size),
                                static_cast<long long>(file.st_mtim.tv_sec), file.st_mtim.tv_nsec,
                                size, gtk_get_major_version(), gtk_get_minor_version(),
                                gtk_get_micro_version(), variant.c_str()));
    CharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.get(), -1));
    digest.get()[32] = '\0';
    CharPtr name(g_strconcat(digest.get(), ".png", nullptr));
    return folder / name.get();
}

// A kept picture as read, with the identity of the file it came from.
struct Read {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    ObjectPtr<GdkPixbuf> pixbuf;

    bool from(const struct stat& file) const {
        return pixbuf && device == file.st_dev && inode == file.st_ino && size == file.st_size &&
               modified.tv_sec == file.st_mtim.tv_sec && modified.tv_nsec == file.st_mtim.tv_nsec;
    }
};

// A kept symbol's PNG is a few kilobytes at most.
constexpr std::size_t maximumKeptBytes = 256 * 1024;

struct SizeCheck {
    int limit;
    bool done = false;
};

// The loader stops before it allocates the pixels of a picture larger than the symbol.
void refuseLargerThanSymbol(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    check->done = true;
    if (width > check->limit || height > check->limit)
        gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The cache folder is the user's, and anything may have been put there: a kept picture is read
// as stored settings are (a regular file, opened without blocking, within a byte limit) and
// decoded only as a PNG of at most `size` pixels a side, the size it was drawn at.
ObjectPtr<GdkPixbuf> decodeKept(const std::filesystem::path& file, int size) {
    StoredFile stored = readStoredFile(file, maximumKeptBytes);
    if (stored.state != StoredFile::State::read)
        return {};
    ObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader)
        return {};
    SizeCheck check{size};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(refuseLargerThanSymbol), &check);
    // Small pieces until the size is known, then the rest: the compressed rows of a refused
    // picture, where a few kilobytes may stand for gigabytes of pixels, are never inflated.
    constexpr std::size_t headerPiece = 64;
    const auto* bytes = reinterpret_cast<const guchar*>(stored.bytes.data());
    const std::size_t total = stored.bytes.size();
    bool whole = true;
    for (std::size_t at = 0, length = 0; whole && at < total; at += length) {
        length = check.done ? total - at : std::min(headerPiece, total - at);
        whole = gdk_pixbuf_loader_write(loader.get(), bytes + at, length, nullptr);
    }
    // Closed in any case: a loader must not be finalised open.
    whole = gdk_pixbuf_loader_close(loader.get(), nullptr) && whole;
    GdkPixbuf* pixbuf = whole ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!pixbuf || gdk_pixbuf_get_width(pixbuf) > size || gdk_pixbuf_get_height(pixbuf) > size)
        return {};
    return ObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// Views draw their symbols again at every rebuild: a kept picture is read from disk once per
// run, and again only when its file has changed. Main thread only.
GdkPixbuf* readKept(const std::optional<std::filesystem::path>& file, int size) {
    struct stat now {};
    if (!file || ::stat(file->c_str(), &now) != 0)
        return nullptr;
    static std::unordered_map<std::string, Read> read;
    Read& last = read[file->string()];
    if (!last.from(now))
        last = {now.st_dev, now.st_ino, now.st_size, now.st_mtim, decodeKept(*file, size)};
    return last.pixbuf ? GDK_PIXBUF(g_object_ref(last.pixbuf.get())) : nullptr;
}

// Writes the picture on a worker thread: the main loop never waits for the disk.
void keep(GdkPixbuf* pixbuf, const std::optional<std::filesystem::path>& file) {
    gchar* buffer = nullptr;
    gsize length = 0;
    if (!file || !gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr))
        return;
    struct Write {
        std::filesystem::path file;
        std::string bytes;
    };
    auto* write = new Write{*file, std::string(buffer, length)};
    g_free(buffer);
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_set_task_data(task, write, [](gpointer data) { delete static_cast<Write*>(data); });
    g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
        auto* write = static_cast<Write*>(data);
        // A picture that could not be kept is drawn again next time.
        (void)writeFileAtomically(write->file, write->bytes, 0600);
    });
    g_object_unref(task);
}

bool isShape(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return false;
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
        const guint8* p = pixels + y * gdk_pixbuf_get_rowstride(pixbuf);
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x, p += 4)
            if (p[3] != 0 && (p[0] | p[1] | p[2]) != 0)
                return false;
    }
    return true;
}

// The shape filled with `colour`, as the toolkit fills it.
GdkPixbuf* painted(GdkPixbuf* shape, const GdkRGBA& colour) {
    int width = gdk_pixbuf_get_width(shape);
    int height = gdk_pixbuf_get_height(shape);
    GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    auto channel = [](double value) {
        return static_cast<guint8>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    const guint8 rgb[3] = {channel(colour.red), channel(colour.green), channel(colour.blue)};
    double alpha = std::clamp(colour.alpha, 0.0, 1.0);
    const guint8* from = gdk_pixbuf_read_pixels(shape);
    guint8* to = gdk_pixbuf_get_pixels(out);
    for (int y = 0; y < height; ++y) {
        const guint8* s = from + y * gdk_pixbuf_get_rowstride(shape);
        guint8* d = to + y * gdk_pixbuf_get_rowstride(out);
        for (int x = 0; x < width; ++x, s += 4, d += 4) {
            d[0] = rgb[0];
            d[1] = rgb[1];
            d[2] = rgb[2];
            d[3] = static_cast<guint8>(std::lround(s[3] * alpha));
        }
    }
    return out;
}

} // namespace

std::filesystem::path symbolImageCache() {
    return std::filesystem::path(g_get_user_cache_dir()) / "driftdeck" / "symbols";
}

GdkPixbuf* loadSymbolImage(const std::string& iconName, int size, const GdkRGBA& foreground,
                           const GdkRGBA* success, const GdkRGBA* warning, const GdkRGBA* error,
                           const std::filesystem::path& cacheFolder) {
    ObjectPtr<GtkIconInfo> info(gtk_icon_theme_lookup_icon(
        gtk_icon_theme_get_default(), iconName.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE));
    if (!info)
        return nullptr;
    auto shapeFile = keptFile(info.get(), size, "shape", cacheFolder);
    if (ObjectPtr<GdkPixbuf> shape{readKept(shapeFile, size)}; shape && isShape(shape.get()))
        return painted(shape.get(), foreground);
    std::string colours;
    for (const GdkRGBA* colour : {&foreground, success, warning, error})
        colours.append(describe(colour)).push_back('\n');
    auto colouredFile = keptFile(info.get(), size, colours, cacheFolder);
    if (GdkPixbuf* kept = readKept(colouredFile, size))
        return kept;
    if (!shapeFile) // not an SVG: nothing to keep
        return gtk_icon_info_load_symbolic(info.get(), &foreground, success, warning, error,
                                           nullptr, nullptr);
    // The toolkit's own colours for the other parts show whether the icon has any.
    ObjectPtr<GdkPixbuf> shape(gtk_icon_info_load_symbolic(info.get(), &black, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr));
    if (shape && isShape(shape.get())) {
        keep(shape.get(), shapeFile);
        return painted(shape.get(), foreground);
    }
    GdkPixbuf* pixbuf = gtk_icon_info_load_symbolic(info.get(), &foreground, success, warning,
                                                    error, nullptr, nullptr);
    if (pixbuf)
        keep(pixbuf, colouredFile);
    return pixbuf;
}

} // namespace driftdeck
