#pragma once
// The feature slides of the running view: composed once into a strip (with a copy of the first
// slide after the last), and moved from one to the next in 25 cached steps.
#include <string>
#include <vector>

#include "toolkit/Window.h"
#include "toolkit/WindowHost.h"

namespace kv {

// The slide dots image_play_option1, 2, ... up to the first missing one.
std::vector<toolkit::Control*> SlideOptions(toolkit::Window& window);

class SlideCarousel {
public:
    static constexpr int kWidth = 650;
    static constexpr int kHeight = 300;
    static constexpr int kSteps = 25;

    // area: the slide area in window coordinates; whiteText for Software_id 10.
    SlideCarousel(toolkit::Window& owner, toolkit::WindowHost& host, const toolkit::Rect& area, bool enabled,
                  int slideCount, std::string fontFamily, bool whiteText);
    // Collects the slide texts and builds "FirstFrame" and "Merge".
    void Start();
    // Moves from one slide index (1, 2, 0) to another, stepMs per step; returns when done.
    void Transition(int from, int to, int stepMs);

    // The strip offsets of a transition; false when the move has no transition.
    static bool Offsets(int from, int to, int slideCount, int& start, int& end);
    static int StepOffset(int start, int end, int step);
    // A slide's main text: its first "{n}" becomes a line break, later ones stay as they are.
    static std::string MainText(std::string text);
    // "%02d%02d" of the transition code and the step.
    static std::string StepImageName(int code, int step);

    const std::vector<std::string>& slideTexts() const { return slideTexts_; }
    const std::string& shownImage() const { return shown_; }

private:
    void DrawTexts(cairo_t* cr, int slide);
    void ShowImage(const std::string& name);

    toolkit::Window& owner_;
    toolkit::WindowHost& host_;
    toolkit::Rect area_;
    bool enabled_;
    int slideCount_;
    std::string fontFamily_;
    bool whiteText_;
    std::vector<std::string> slideTexts_;
    std::vector<std::string> extraTexts_;
    std::vector<toolkit::Control*> options_;
    std::string shown_;
};

}  // namespace kv
