// loadSymbolImage: the theme's own pixels in the asked colours, kept on disk once drawn from
// an SVG and shown from there later; what cannot be a kept picture is drawn again.
#include "platform/linux/SymbolImages.h"

#include "fakes/FifoDeadline.h"
#include "fakes/TempDir.h"
#include "gui/MainLoop.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace driftdeck {
namespace {

using test::runMainLoopUntil;

struct Unref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

constexpr GdkRGBA orange{1, 0.584, 0, 1};
constexpr GdkRGBA grey{0.5, 0.5, 0.5, 0.6};
// An Adwaita icon whose only scalable picture is an SVG.
constexpr const char* icon = "window-close-symbolic";

// The pixels as rows of bytes, without the padding at the end of each row.
std::vector<std::string> rows(GdkPixbuf* pixbuf) {
    std::vector<std::string> out;
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int width = gdk_pixbuf_get_width(pixbuf) * gdk_pixbuf_get_n_channels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
        out.emplace_back(
            reinterpret_cast<const char*>(pixels) + y * gdk_pixbuf_get_rowstride(pixbuf), width);
    return out;
}

// The largest difference between two pictures of one size, in steps of the 0–255 scale, of the
// colour each pixel puts on the screen (its premultiplied channels) and of its opacity.
int largestDifference(GdkPixbuf* a, GdkPixbuf* b) {
    if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
        gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b))
        return 256;
    int largest = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(a); ++y) {
        const guint8* p = gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a);
        const guint8* q = gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b);
        for (int x = 0; x < gdk_pixbuf_get_width(a); ++x, p += 4, q += 4) {
            largest = std::max(largest, std::abs(p[3] - q[3]));
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, static_cast<int>(std::lround(
                                                std::abs(p[c] * p[3] - q[c] * q[3]) / 255.0)));
        }
    }
    return largest;
}

// The theme's picture, drawn as the toolkit draws it.
Pixbuf drawn(const char* name, int size, const GdkRGBA& colour) {
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(gtk_icon_theme_get_default(), name, size,
                                                   GTK_ICON_LOOKUP_FORCE_SIZE);
    EXPECT_NE(info, nullptr);
    Pixbuf pixbuf(
        gtk_icon_info_load_symbolic(info, &colour, nullptr, nullptr, nullptr, nullptr, nullptr));
    g_object_unref(info);
    return pixbuf;
}

std::set<std::filesystem::path> keptIn(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        if (it->path().extension() == ".png")
            files.insert(it->path());
    return files;
}

// Waits for the worker to keep `count` pictures in `folder`.
std::set<std::filesystem::path> waitForKept(const std::filesystem::path& folder,
                                            std::size_t count) {
    runMainLoopUntil([&] { return keptIn(folder).size() >= count; });
    return keptIn(folder);
}

Pixbuf load(const std::filesystem::path& folder, const char* name = icon, int size = 11,
            const GdkRGBA& colour = orange) {
    return Pixbuf(loadSymbolImage(name, size, colour, nullptr, nullptr, nullptr, folder));
}

// The icons the views ask for (see Symbols.cpp), at the views' sizes.
constexpr const char* viewIcons[] = {"utilities-terminal-symbolic",
                                     "list-add-symbolic",
                                     "view-pin-symbolic",
                                     "emblem-system-symbolic",
                                     "window-close-symbolic",
                                     "starred-symbolic",
                                     "emblem-favorite-symbolic",
                                     "applications-engineering-symbolic",
                                     "software-update-available-symbolic",
                                     "package-x-generic-symbolic",
                                     "dialog-warning-symbolic",
                                     "preferences-system-symbolic",
                                     "preferences-desktop-font-symbolic",
                                     "user-trash-symbolic",
                                     "application-x-executable-symbolic"};
constexpr int viewSizes[] = {9, 11, 12, 14, 16};

bool isScalable(const char* name, int size) {
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(gtk_icon_theme_get_default(), name, size,
                                                   GTK_ICON_LOOKUP_FORCE_SIZE);
    bool svg = info && g_str_has_suffix(gtk_icon_info_get_filename(info), ".svg");
    if (info)
        g_object_unref(info);
    return svg;
}

TEST(SymbolImagesTest, EverySymbolOfTheViewsLooksAsTheToolkitDrawsItFirstAndLater) {
    test::TempDir temp;
    auto folder = temp / "symbols";
    const GdkRGBA colours[] = {orange, grey, {0.168627, 0.176471, 0.2, 0.45}, {1, 1, 1, 1}};
    std::size_t scalable = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const char* name : viewIcons)
            for (int size : viewSizes) {
                scalable += pass == 0 && isScalable(name, size);
                for (const GdkRGBA& colour : colours) {
                    Pixbuf pixbuf = load(folder, name, size, colour);
                    ASSERT_NE(pixbuf, nullptr) << name;
                    // A kept picture larger than the size asked for is refused.
                    EXPECT_LE(gdk_pixbuf_get_width(pixbuf.get()), size) << name;
                    EXPECT_LE(gdk_pixbuf_get_height(pixbuf.get()), size) << name;
                    EXPECT_LE(largestDifference(pixbuf.get(), drawn(name, size, colour).get()), 1)
                        << name << " at " << size << " in pass " << pass;
                }
            }
        // The second pass paints what the first kept.
        if (pass == 0) {
            EXPECT_GE(waitForKept(folder, scalable).size(), scalable);
        }
    }
    EXPECT_GT(scalable, 0u) << "the theme drew none of these from an SVG";
}

TEST(SymbolImagesTest, ALaterLoadPaintsTheKeptShapeInTheColourAskedFor) {
    test::TempDir temp;
    auto folder = temp / "symbols";
    Pixbuf first = load(folder);
    ASSERT_NE(first, nullptr);
    auto kept = waitForKept(folder, 1);
    ASSERT_EQ(kept.size(), 1u) << "one shape for every colour";
    Pixbuf shape(gdk_pixbuf_new_from_file(kept.begin()->c_str(), nullptr));
    ASSERT_NE(shape, nullptr);
    EXPECT_LE(largestDifference(shape.get(), drawn(icon, 11, {0, 0, 0, 1}).get()), 0);

    // A shape of our own in its place comes back in the colour asked for.
    Pixbuf marker(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 11, 11));
    gdk_pixbuf_fill(marker.get(), 0x00000044);
    ASSERT_TRUE(gdk_pixbuf_save(marker.get(), kept.begin()->c_str(), "png", nullptr, nullptr));
    Pixbuf later = load(folder, icon, 11, grey);
    ASSERT_NE(later, nullptr);
    Pixbuf expected(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 11, 11));
    gdk_pixbuf_fill(expected.get(), 0x80808029); // grey, at 0.6 of 0x44
    EXPECT_EQ(rows(later.get()), rows(expected.get()));
}

// A picture of `side` pixels a side in one translucent colour, with `comment` in its file.
void savePicture(const std::filesystem::path& path, int side, const std::string& comment = "") {
    Pixbuf picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side));
    gdk_pixbuf_fill(picture.get(), 0x00000044);
    std::filesystem::remove(path);
    if (comment.empty())
        ASSERT_TRUE(gdk_pixbuf_save(picture.get(), path.c_str(), "png", nullptr, nullptr));
    else
        ASSERT_TRUE(gdk_pixbuf_save(picture.get(), path.c_str(), "png", nullptr, "tEXt::Comment",
                                    comment.c_str(), nullptr));
}

// The cache folder is the user's and may hold anything: what cannot be a kept picture of the
// symbol is drawn again, and the drawing is kept in its place.
TEST(SymbolImagesTest, WhatCannotBeAKeptPictureIsDrawnAgainAndReplaced) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"a torn picture",
         [](const auto& path) { std::ofstream(path, std::ios::trunc) << "\x89PNG torn"; }},
        {"a FIFO without a writer",
         [](const auto& path) {
             std::filesystem::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         }},
        {"a picture far larger than the symbol", [](const auto& path) { savePicture(path, 2000); }},
        {"a picture of the symbol's size in a large file",
         [](const auto& path) { savePicture(path, 11, std::string(512 * 1024, 'x')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir temp;
        auto folder = temp / "symbols";
        load(folder);
        auto kept = waitForKept(folder, 1);
        ASSERT_EQ(kept.size(), 1u);
        const std::filesystem::path file = *kept.begin();
        c.make(file);

        test::FifoDeadline deadline(file);
        Pixbuf again = load(folder);
        EXPECT_FALSE(deadline.blocked()) << "the load waited for a writer";
        ASSERT_NE(again, nullptr);
        EXPECT_LE(largestDifference(again.get(), drawn(icon, 11, orange).get()), 1);
        EXPECT_TRUE(runMainLoopUntil([&] {
            if (!std::filesystem::is_regular_file(file) ||
                std::filesystem::file_size(file) > 64 * 1024)
                return false;
            Pixbuf read(gdk_pixbuf_new_from_file(file.c_str(), nullptr));
            return read && largestDifference(read.get(), drawn(icon, 11, {0, 0, 0, 1}).get()) == 0;
        })) << "the drawing is not kept in its place";
    }
}

// An icon with a part in the warning colour cannot be painted from its shape: it is kept as
// the toolkit drew it, once per colour.
TEST(SymbolImagesTest, AnIconOfSeveralColoursIsKeptPerColour) {
    test::TempDir temp;
    auto themeFolder = temp / "theme";
    std::filesystem::create_directories(themeFolder);
    std::ofstream(themeFolder / "driftdeck-test-two-colours-symbolic.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
        << R"(<path d="M1 1h7v14H1z"/><path class="warning" d="M8 1h7v14H8z"/></svg>)";
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), themeFolder.c_str());
    const char* twoColours = "driftdeck-test-two-colours-symbolic";
    ASSERT_TRUE(isScalable(twoColours, 11));

    auto folder = temp / "symbols";
    for (int pass = 0; pass < 2; ++pass) {
        for (const GdkRGBA& colour : {orange, grey})
            EXPECT_EQ(rows(load(folder, twoColours, 11, colour).get()),
                      rows(drawn(twoColours, 11, colour).get()));
        if (pass == 0) {
            EXPECT_EQ(waitForKept(folder, 2).size(), 2u);
        }
    }
}

TEST(SymbolImagesTest, AnIconTheThemeLacksIsNone) {
    test::TempDir temp;
    EXPECT_EQ(load(temp / "symbols", "no-such-icon-anywhere-symbolic"), nullptr);
}

} // namespace
} // namespace driftdeck
