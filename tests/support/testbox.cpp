/*
 * Replaces the program's message box with a recorder. Each box is appended to testbox::shown, then
 * beforeAnswer runs, then the front of answers is removed and returned.
 */
#include "testbox.h"
#include "sfx.h"

namespace testbox {
std::vector<RecordedBox> shown;
std::vector<int> answers;
std::function<void(const RecordedBox &)> beforeAnswer;
void Reset()
{
    shown.clear();
    answers.clear();
    beforeAnswer = nullptr;
}
}

int SfxMessageBox(HWND owner, const char *text, const char *caption, UINT style)
{
    // A null text or caption is recorded as an empty string.
    testbox::shown.push_back({owner, text ? text : "", caption ? caption : "", style});
    if (testbox::beforeAnswer)
        testbox::beforeAnswer(testbox::shown.back());
    if (testbox::answers.empty())
        return IDOK;
    int answer = testbox::answers.front();
    testbox::answers.erase(testbox::answers.begin());
    return answer;
}
