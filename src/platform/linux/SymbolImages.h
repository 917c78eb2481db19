// Symbolic theme icons drawn in the colours a view asks for.
#pragma once

#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <string>

namespace driftdeck {

// `$XDG_CACHE_HOME/driftdeck/symbols`.
std::filesystem::path symbolImageCache();

// The theme's symbolic icon `iconName` at `size` pixels, its foreground drawn in `foreground`
// and its success, warning and error parts in the given colours (null: the toolkit's own).
// Null when the theme has no such icon. A new reference for the caller.
//
// Drawing a scalable icon loads the SVG loader (librsvg and libxml2, about 7 MiB of the
// process's memory and a few milliseconds), so what is drawn from an SVG is kept as a PNG in
// `cacheFolder`, named after everything that decides its pixels, and later starts show it
// without that loader: a one-colour icon as its shape, painted in any colour (the toolkit's
// own drawing to within one step of 255), another icon as drawn, per colour. A kept picture
// that is missing, not a regular file, larger than the symbol or unreadable is drawn again.
GdkPixbuf* loadSymbolImage(const std::string& iconName, int size, const GdkRGBA& foreground,
                           const GdkRGBA* success, const GdkRGBA* warning, const GdkRGBA* error,
                           const std::filesystem::path& cacheFolder = symbolImageCache());

} // namespace driftdeck
