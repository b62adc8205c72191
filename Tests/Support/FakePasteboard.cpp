/*
 * writeObjects refuses as many writes as refusedWrites_ holds, counting down, then passes writes
 * through to the inner pasteboard.
 */
#include "Support/FakePasteboard.hpp"

namespace quorvane::test {

void FakePasteboard::writeFromAnotherApplication(
    const std::vector<input::NSPasteboardItem>& items) {
  // Goes straight to the inner pasteboard, so another application's writes bypass scripted
  // refusals.
  pasteboard_.clearContents();
  (void)pasteboard_.writeObjects(items);
}

bool FakePasteboard::writeObjects(const std::vector<input::NSPasteboardItem>& items) {
  if (refusedWrites_ > 0) {
    --refusedWrites_;
    return false;
  }
  return pasteboard_.writeObjects(items);
}

}  // namespace quorvane::test
