// The message-box seam for in-process tests: boxes are recorded and answered from a script
// instead of being shown.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

struct RecordedBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
};

namespace testbox {
// Boxes shown since the last Reset, in order.
extern std::vector<RecordedBox> shown;
// Answers for the next boxes, in order; when they run out, each box answers IDOK.
extern std::vector<int> answers;
// Runs for each box after it is recorded and before it is answered: what a user does while the box
// waits (inserting another disk, say). Reset clears it.
extern std::function<void(const RecordedBox &)> beforeAnswer;
void Reset();
}
