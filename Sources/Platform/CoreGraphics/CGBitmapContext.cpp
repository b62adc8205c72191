/*
 * Draws Core Graphics calls onto a Cairo ARGB32 image surface. create builds the surface and a
 * context whose matrix flips y, the do* hooks called by CGContext turn each path, fill, stroke,
 * clip, text and image request into Cairo calls, and makeImage copies the pixels out. Paths are
 * retraced from CGPath elements on every paint, so no Cairo path carries over between calls. Three
 * process-wide flags, set through CGFaultInjection, make creation or image export fail on demand.
 */
#include "Platform/CoreGraphics/CGBitmapContext.hpp"

#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Platform/CoreGraphics/CairoHandles.hpp"

namespace quorvane::cg {
namespace {

// Cairo refuses image surfaces with a side above this.
constexpr std::size_t kMaxSide = 32767;

// Atomic so that a fault scope set on one thread is seen by contexts used on another; each flag is
// read again by every call that checks it.
std::atomic<bool> failContextCreation{false};
std::atomic<bool> failMakeImage{false};
std::atomic<bool> failPNGEncoding{false};

void setSource(cairo_t* cr, const CGColor& color) {
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

// An ellipse is traced under a temporary scale that is undone before painting, so a stroke keeps
// one uniform width all round.
void traceEllipse(cairo_t* cr, CGRect rect) {
  // A zero or negative side would make the scale below singular, which puts Cairo into an error
  // state that stops all later drawing on this context, so such an ellipse adds nothing.
  if (rect.width() <= 0 || rect.height() <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, rect.midX(), rect.midY());
  cairo_scale(cr, rect.width() / 2, rect.height() / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void traceRoundedRect(cairo_t* cr, CGRect rect, CGFloat rx, CGFloat ry) {
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    return;
  }
  constexpr double pi = std::numbers::pi;
  // Each corner is a quarter of a unit circle under a temporary rx by ry scale, so it comes out as
  // a quarter ellipse, and the matrix is restored before the next corner.
  const auto corner = [cr, rx, ry](double cx, double cy, double from, double to) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
  };
  // cairo_arc joins each arc to the current point with a straight line, so the four corners also
  // give the sides between them, and close_path adds the last side. For a 100 by 50 rectangle at
  // the origin with rx 10 and ry 5, the first corner is centred at (90, 5) and runs from (90, 0)
  // to (100, 5).
  cairo_new_sub_path(cr);
  corner(rect.maxX() - rx, rect.minY() + ry, -pi / 2, 0);
  corner(rect.maxX() - rx, rect.maxY() - ry, 0, pi / 2);
  corner(rect.minX() + rx, rect.maxY() - ry, pi / 2, pi);
  corner(rect.minX() + rx, rect.minY() + ry, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void tracePath(cairo_t* cr, const CGPath& path) {
  // Clearing first means a paint sees only this path's elements and nothing left in Cairo's path
  // by an earlier call.
  cairo_new_path(cr);
  for (const CGPathElement& e : path.elements()) {
    switch (e.kind) {
      case CGPathElement::Kind::moveTo:
        cairo_move_to(cr, e.point.x, e.point.y);
        break;
      case CGPathElement::Kind::lineTo:
        cairo_line_to(cr, e.point.x, e.point.y);
        break;
      case CGPathElement::Kind::closeSubpath:
        cairo_close_path(cr);
        break;
      case CGPathElement::Kind::rect:
        cairo_rectangle(cr, e.rect.minX(), e.rect.minY(), e.rect.width(), e.rect.height());
        break;
      case CGPathElement::Kind::ellipse:
        traceEllipse(cr, e.rect);
        break;
      case CGPathElement::Kind::roundedRect:
        traceRoundedRect(cr, e.rect, e.cornerWidth, e.cornerHeight);
        break;
    }
  }
}

cairo_line_cap_t cairoCap(CGLineCap cap) {
  switch (cap) {
    case CGLineCap::butt:
      return CAIRO_LINE_CAP_BUTT;
    case CGLineCap::round:
      return CAIRO_LINE_CAP_ROUND;
    case CGLineCap::square:
      return CAIRO_LINE_CAP_SQUARE;
  }
  return CAIRO_LINE_CAP_BUTT;
}

void applyCommon(cairo_t* cr, const CGGraphicsState& state) {
  cairo_set_antialias(cr, state.shouldAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

}  // namespace

struct CGBitmapContext::Impl {
  CairoSurfaceHandle surface;
  CairoHandle cr;
};

std::unique_ptr<CGBitmapContext> CGBitmapContext::create(std::size_t width, std::size_t height) {
  if (failContextCreation.load()) return nullptr;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  CairoSurfaceHandle surface(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  // Cairo reports a failure through the status of an error object rather than a null pointer, so
  // the status must be checked; the same holds for cairo_create below.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  CairoHandle cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Core Graphics puts the origin at the bottom left with y growing upwards.
  cairo_matrix_t flip;
  // The matrix maps user (x, y) to device (x, height - y). With height 100, user y 0 lands on
  // device row 100 (the bottom edge) and user y 100 lands on row 0 (the top).
  cairo_matrix_init(&flip, 1, 0, 0, -1, 0, static_cast<double>(height));
  cairo_set_matrix(cr.get(), &flip);
  cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
  auto impl = std::make_unique<Impl>(Impl{std::move(surface), std::move(cr)});
  return std::unique_ptr<CGBitmapContext>(new CGBitmapContext(width, height, std::move(impl)));
}

CGBitmapContext::CGBitmapContext(std::size_t width, std::size_t height, std::unique_ptr<Impl> impl)
    : width_(width), height_(height), impl_(std::move(impl)) {}

CGBitmapContext::~CGBitmapContext() = default;

std::optional<CGImage> CGBitmapContext::makeImage() const {
  if (failMakeImage.load()) return std::nullopt;
  // After one invalid request (a dash of zero lengths, a line that is not UTF-8, a singular scale)
  // Cairo ignores every later drawing call; an image of what was left would pass that off as done.
  if (cairo_status(impl_->cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  cairo_surface_t* surface = impl_->surface.get();
  cairo_surface_flush(surface);
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows are copied with their padding, because the stride may exceed width times 4; CGImage is
  // given the same stride so it can find each row.
  std::vector<std::uint8_t> bytes(data, data + stride * height_);
  return CGImage(width_, height_, stride, std::move(bytes));
}

void CGBitmapContext::doSave() { cairo_save(impl_->cr.get()); }

void CGBitmapContext::doRestore() { cairo_restore(impl_->cr.get()); }

void CGBitmapContext::doScale(CGFloat sx, CGFloat sy) { cairo_scale(impl_->cr.get(), sx, sy); }

void CGBitmapContext::doTranslate(CGFloat tx, CGFloat ty) {
  cairo_translate(impl_->cr.get(), tx, ty);
}

void CGBitmapContext::doDrawImage(const CGImage& image, CGRect rect) {
  // An empty image or rectangle would give a zero scale factor below, which makes the matrix
  // singular.
  if (image.width() == 0 || image.height() == 0 || rect.isEmpty()) return;
  // Cairo only reads a source surface; the const_cast never leads to a write.
  CairoSurfaceHandle source(cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(image.bytes().data()), CAIRO_FORMAT_ARGB32,
      static_cast<int>(image.width()), static_cast<int>(image.height()),
      static_cast<int>(image.stride())));
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  cairo_new_path(cr);
  // The image's rows run top-down; user space runs bottom-up.
  cairo_translate(cr, rect.minX(), rect.maxY());
  // The negative y scale walks image rows downward from maxY. A 4 by 2 image drawn into an 8 by 8
  // rectangle at the origin scales by (2, -4), so row 0 starts at y 8 and row 2 ends at y 0.
  cairo_scale(cr, rect.width() / static_cast<double>(image.width()),
              -rect.height() / static_cast<double>(image.height()));
  cairo_set_source_surface(cr, source.get(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void CGBitmapContext::doFill(const CGPath& path, CGPathFillRule rule,
                             const CGGraphicsState& state) {
  cairo_t* cr = impl_->cr.get();
  applyCommon(cr, state);
  tracePath(cr, path);
  // The rule is set on every fill because the Cairo context is shared by all fills, and an earlier
  // fill may have left the other rule.
  cairo_set_fill_rule(
      cr, rule == CGPathFillRule::winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  setSource(cr, state.fillColor);
  cairo_fill(cr);
}

void CGBitmapContext::doStroke(const CGPath& path, const CGGraphicsState& state) {
  cairo_t* cr = impl_->cr.get();
  applyCommon(cr, state);
  tracePath(cr, path);
  // Width and dash lengths are taken in the current user space, so a scaleBy before the stroke
  // also scales them. An empty dash list turns dashing off.
  cairo_set_line_width(cr, state.lineWidth);
  cairo_set_line_cap(cr, cairoCap(state.lineCap));
  cairo_set_dash(cr, state.dashLengths.data(), static_cast<int>(state.dashLengths.size()),
                 state.dashPhase);
  setSource(cr, state.strokeColor);
  cairo_stroke(cr);
}

void CGBitmapContext::doClip(CGRect rect) {
  cairo_t* cr = impl_->cr.get();
  // Clears Cairo's path so that only this rectangle is clipped; CGContext keeps its own pending
  // path separately, and that path is left as it was.
  cairo_new_path(cr);
  cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
  cairo_clip(cr);
}

void CGBitmapContext::doDrawText(const CTLine& line, CGPoint position,
                                 const CGGraphicsState& state) {
  cairo_t* cr = impl_->cr.get();
  applyCommon(cr, state);
  // save and restore keep the baseline translation and the flip from reaching later calls.
  cairo_save(cr);
  cairo_new_path(cr);
  // Glyphs are drawn upright: undo the y flip around the baseline.
  cairo_translate(cr, position.x, position.y);
  cairo_scale(cr, 1, -1);
  selectFont(cr, line.font());
  setSource(cr, line.color());
  layOutText(cr, line.font(), line.text(), true);
  cairo_restore(cr);
}

// previous_ is read before the stores and put back by the destructor, so nested scopes unwind to
// each outer scope's faults in reverse order.
CGFaultInjection::CGFaultInjection(Faults faults) : previous_(current()) {
  failContextCreation.store(faults.failContextCreation);
  failMakeImage.store(faults.failMakeImage);
  failPNGEncoding.store(faults.failPNGEncoding);
}

CGFaultInjection::~CGFaultInjection() {
  failContextCreation.store(previous_.failContextCreation);
  failMakeImage.store(previous_.failMakeImage);
  failPNGEncoding.store(previous_.failPNGEncoding);
}

CGFaultInjection::Faults CGFaultInjection::current() {
  return {failContextCreation.load(), failMakeImage.load(), failPNGEncoding.load()};
}

}  // namespace quorvane::cg
