// Text through Cairo: faces picked by fontconfig by family and weight, and the digit spacing of
// monospaced-digit fonts, shared by measuring (CTLine) and drawing (the bitmap context).
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <array>
#include <mutex>

#include "Platform/CoreGraphics/CairoHandles.hpp"

namespace quorvane::cg {
namespace {

int fontconfigWeight(CTFontWeight weight) {
  switch (weight) {
    case CTFontWeight::regular:
      return FC_WEIGHT_REGULAR;
    case CTFontWeight::medium:
      return FC_WEIGHT_MEDIUM;
    case CTFontWeight::semibold:
      return FC_WEIGHT_SEMIBOLD;
    case CTFontWeight::bold:
      return FC_WEIGHT_BOLD;
  }
  return FC_WEIGHT_REGULAR;
}

// One face per weight of the system family, made once and kept for the process (Cairo faces are
// reference counted and thread-safe).
cairo_font_face_t* systemFace(CTFontWeight weight) {
  static std::mutex mutex;
  static std::array<cairo_font_face_t*, 4> faces{};
  const std::lock_guard lock(mutex);
  cairo_font_face_t*& face = faces.at(static_cast<std::size_t>(weight));
  if (face) return face;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kSystemFontFamily));
  FcPatternAddInteger(pattern, FC_WEIGHT, fontconfigWeight(weight));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return nullptr;
  face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  return face;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

CGFloat advanceOf(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

CGFloat widestDigit(cairo_t* cr) {
  CGFloat widest = 0;
  for (char c = '0'; c <= '9'; ++c) widest = std::max(widest, advanceOf(cr, std::string(1, c)));
  return widest;
}

CGFloat run(cairo_t* cr, const std::string& text, CGFloat x, bool draw) {
  if (draw) {
    cairo_move_to(cr, x, 0);
    cairo_show_text(cr, text.c_str());
  }
  return advanceOf(cr, text);
}

}  // namespace

void selectFont(cairo_t* cr, const CTFont& font) {
  cairo_font_face_t* face = font.design == CTFontDesign::system ? systemFace(font.weight) : nullptr;
  if (face) {
    cairo_set_font_face(cr, face);
  } else {
    const bool bold = font.weight == CTFontWeight::bold || font.weight == CTFontWeight::semibold;
    cairo_select_font_face(cr, kMonospacedFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  }
  cairo_set_font_size(cr, font.size);
}

CGFloat layOutText(cairo_t* cr, const CTFont& font, const std::string& text, bool draw) {
  // Unhinted advances: hinting rounds each glyph's advance in device pixels, so a line measured on
  // the 1x scratch surface would be wider than the same line drawn at scale 2, and whatever is
  // placed after a measured run (a second text, an underline) would land off its characters.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  if (!font.monospacedDigits) return run(cr, text, 0, draw);
  const CGFloat digitAdvance = widestDigit(cr);
  CGFloat x = 0;
  std::string pending;
  for (char c : text) {
    if (!isDigit(c)) {
      pending += c;
      continue;
    }
    x += run(cr, pending, x, draw);
    pending.clear();
    const std::string digit(1, c);
    // Centred in the common advance, as tabular figures are.
    run(cr, digit, x + (digitAdvance - advanceOf(cr, digit)) / 2, draw);
    x += digitAdvance;
  }
  return x + run(cr, pending, x, draw);
}

}  // namespace quorvane::cg
