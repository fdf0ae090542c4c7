/*
 * Builds one frame of the overlay from ImGui calls: the error window, the status line and timeline
 * strip along the bottom, and the key window. buildPlayerOverlay refreshes the player's panel and
 * buildOverlayPanel then builds the parts in turn. What has to outlast a frame, such as a drag
 * under way or the open key window, lives in OverlayPanel. buildStrip sets the TimelineView first,
 * then uses it both to turn the mouse into frames and to place the bars, so the two agree. Clicks
 * only fill in the requests, and nothing here clears them.
 */
#include "app/overlay_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/player.h"
#include "timeline/printable.h"

namespace {

// Shared by the error window and the bottom panel. Both are placed anew each frame, so there is no
// position to save, and the focus and navigation flags keep them from taking the keyboard.
constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                    ImGuiWindowFlags_NoNav;

const ImU32 kSceneColour = IM_COL32(90, 140, 220, 200);
const ImU32 kPatternColour = IM_COL32(110, 190, 120, 200);
const ImU32 kUnheardColour = IM_COL32(110, 110, 110, 150);
const ImU32 kKeyColour = IM_COL32(240, 200, 80, 255);
// The loop and drag shades are painted over the bars, so their low alpha is what keeps the bars
// visible.
const ImU32 kLoopColour = IM_COL32(255, 255, 255, 40);
const ImU32 kDragColour = IM_COL32(255, 255, 255, 70);
const ImU32 kMomentColour = IM_COL32(255, 80, 80, 255);
const ImU32 kLaneColour = IM_COL32(255, 255, 255, 16);
const ImU32 kTextColour = IM_COL32(255, 255, 255, 230);
const ImU32 kEdgeColour = IM_COL32(0, 0, 0, 140);

// Reads whichever item was submitted last, so it has to be called straight after the button it
// measures.
PanelRect rectOfLastItem() {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x, b.y};
}

// The last error over the picture, one printable line of each line it has.
void buildProblem(OverlayPanel& p, float width) {
    // Set before the early return, so the layout does not keep an earlier frame's true once the
    // error has gone.
    p.layout.errorShown = !p.problem.empty();
    if (p.problem.empty()) return;
    ImGui::SetNextWindowPos(ImVec2(8, 8));
    // A height of 0 lets ImGui fit the window to the wrapped text.
    ImGui::SetNextWindowSize(ImVec2(std::max(width - 16, 100.0f), 0));
    ImGui::SetNextWindowBgAlpha(0.8f);
    ImGui::Begin("##fx problem", nullptr, kFixed | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 120, 110, 255));
    std::string text = printable(p.problem, true);
    // Passed through "%s" so that a percent sign in the message is not read as a format.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
    ImGui::End();
}

void buildKeys(OverlayPanel& p, float width, float height) {
    p.layout.keysShown = p.showKeys;
    if (!p.showKeys) return;
    ImGui::SetNextWindowPos(ImVec2(width / 2, height / 3), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowBgAlpha(0.85f);
    // Given &p.showKeys, ImGui adds a close button that clears the flag, and the next build then
    // leaves the window out.
    ImGui::Begin("Keys (F1)", &p.showKeys,
                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
    // EndTable may only follow a BeginTable that returned true, whereas End below is owed in
    // either case.
    if (ImGui::BeginTable("##keys", 2)) {
        for (int k = 0; k < kOverlayKeyCount; ++k) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(kOverlayKeys[k].key);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(kOverlayKeys[k].does);
        }
        ImGui::EndTable();
    }
    ImGui::End();
}

// A span of frames in lane `row`, clipped to the strip.
void span(ImDrawList* d, const TimelineView& v, float top, float laneHeight, int row, double from, double to,
          ImU32 colour, const char* label = nullptr) {
    float y0 = top + row * laneHeight + 1, y1 = y0 + laneHeight - 2;
    // `to` is the last frame covered, so the bar runs to the start of the next one and a single
    // frame still has width.
    float x0 = std::max(v.xOf(from), v.x0), x1 = std::min(v.xOf(to + 1), v.x0 + v.width);
    // On a long timeline a short span can be narrower than a pixel; it is widened to one so that
    // it still shows.
    if (x1 <= x0) x1 = x0 + 1;
    d->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), colour);
    // Spans that meet or overlap stay told apart.
    d->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), kEdgeColour);
    if (label && *label) {
        // Cuts a long name off at its own bar, so it does not run into the next one.
        d->PushClipRect(ImVec2(x0, y0), ImVec2(x1, y1), true);
        d->AddText(ImVec2(x0 + 3, y0), kTextColour, label);
        d->PopClipRect();
    }
}

void buildStrip(OverlayPanel& p, float labelWidth, float laneHeight) {
    const StreamTimeline& t = p.timeline;
    // One lane per channel, plus the scenes above and the camera keys below. buildOverlayPanel
    // sizes the window with the same sum, so the two must change together.
    const int lanes = int(t.channels.size()) + 2;
    PanelLayout& L = p.layout;
    L.mute.assign(t.channels.size(), {});
    L.solo.assign(t.channels.size(), {});

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float stripX = origin.x + labelWidth;
    const float stripWidth = std::max(ImGui::GetContentRegionAvail().x - labelWidth, 10.0f);
    TimelineView& v = L.view;
    v.first = 0;
    // The strip reaches the current moment and the loop even past the stream's last event, and
    // spans at least 60 frames, so a short or empty stream still gives a usable scale.
    v.last = std::max({t.lastFrame, p.moment, p.hasLoop ? p.loopEnd : 0, 60});
    v.last = std::min(v.last, kLastPlayableFrame);
    v.x0 = stripX;
    v.width = stripWidth;

    // The lanes' names, and M and S beside each channel.
    ImGui::SetCursorScreenPos(origin);
    ImGui::TextUnformatted("scenes");
    for (size_t c = 0; c < t.channels.size(); ++c) {
        const ChannelLane& lane = t.channels[c];
        const int ch = lane.index;
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + float(c + 1) * laneHeight));
        // The buttons in every lane are labelled M and S; the channel number in the ID is what
        // tells them apart for ImGui.
        ImGui::PushID(ch);
        bool muted = ch < kChannelCount && p.listening.mute[ch];
        bool soloed = ch < kChannelCount && p.listening.solo[ch];
        // The colour follows p.listening, which this build does not change, so a click shows only
        // once the panel's listening itself has been updated.
        ImGui::PushStyleColor(ImGuiCol_Button, muted ? IM_COL32(200, 70, 60, 255) : IM_COL32(70, 70, 70, 200));
        bool toggleMute = ImGui::SmallButton("M");
        L.mute[c] = rectOfLastItem();
        ImGui::PopStyleColor();
        ImGui::SameLine(0, 2);
        ImGui::PushStyleColor(ImGuiCol_Button, soloed ? IM_COL32(220, 180, 40, 255) : IM_COL32(70, 70, 70, 200));
        bool toggleSolo = ImGui::SmallButton("S");
        L.solo[c] = rectOfLastItem();
        ImGui::PopStyleColor();
        ImGui::SameLine();
        std::string name = std::to_string(ch) + " " + printable(lane.name);
        ImGui::TextUnformatted(name.c_str());
        ImGui::PopID();
        if ((toggleMute || toggleSolo) && ch < kChannelCount) {
            // Requests from earlier in this frame build on each other.
            Listening l = p.requests.listen ? p.requests.listening : p.listening;
            if (toggleMute) l.mute[ch] = !l.mute[ch];
            if (toggleSolo) l.solo[ch] = !l.solo[ch];
            p.requests.listen = true;
            p.requests.listening = l;
        }
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + float(lanes - 1) * laneHeight));
    ImGui::TextUnformatted("camera");

    // The strip takes the mouse over all its lanes.
    const float top = origin.y;
    ImGui::SetCursorScreenPos(ImVec2(stripX, top));
    // Draws nothing itself; the lanes are painted over its area below. It stays the active item
    // while the button is held, so a drag goes on outside the strip, where frameAt gives the end
    // frames.
    ImGui::InvisibleButton("##strip", ImVec2(stripWidth, laneHeight * float(lanes)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    L.strip = rectOfLastItem();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Either mouse button activates the strip, so the left one is tested for here, or a
    // right-click would start a drag.
    if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        p.dragging = true;
        p.dragFrom = p.dragTo = v.frameAt(mouse.x);
    }
    if (p.dragging && ImGui::IsItemActive()) p.dragTo = v.frameAt(mouse.x);
    if (p.dragging && ImGui::IsItemDeactivated()) {
        p.dragging = false;
        int32_t a = 0, b = 0;
        // The release decides: 300 dragged to 420 asks for a loop from 300 up to 421, while a
        // press that hardly moved seeks to the frame first pressed.
        if (loopOfDrag(p.dragFrom, p.dragTo, a, b)) {
            p.requests.setLoop = true;
            p.requests.loopStart = a;
            p.requests.loopEnd = b;
        } else {
            p.requests.seek = true;
            p.requests.seekFrame = p.dragFrom;
        }
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) p.requests.clearLoop = true;
    if (ImGui::IsItemHovered() && !p.dragging) {
        int32_t f = v.frameAt(mouse.x);
        ImGui::SetTooltip("%.2f s  f%d", f / 60.0, f);
    }

    // The order of drawing is the stacking: lanes, bars, camera keys, loop, drag, and the moment's
    // line on top.
    ImDrawList* d = ImGui::GetWindowDrawList();
    for (int row = 0; row < lanes; ++row)
        if (row % 2 == 0)
            d->AddRectFilled(ImVec2(stripX, top + row * laneHeight), ImVec2(stripX + stripWidth, top + (row + 1) * laneHeight),
                             kLaneColour);
    for (const SceneWindow& s : t.scenes) {
        std::string label = printable(s.name);
        span(d, v, top, laneHeight, 0, s.firstFrame, s.lastFrame, kSceneColour, label.c_str());
    }
    for (size_t c = 0; c < t.channels.size(); ++c) {
        int ch = t.channels[c].index;
        // The range test comes first because heard() indexes its arrays without one.
        bool heard = ch >= kChannelCount || p.listening.heard(ch);
        for (const PatternSpan& ps : t.channels[c].patterns)
            span(d, v, top, laneHeight, int(c) + 1, ps.firstBlock, ps.lastBlock, heard ? kPatternColour : kUnheardColour);
    }
    const float keyTop = top + float(lanes - 1) * laneHeight;
    for (int32_t k : t.cameraKeys) {
        float x = v.xOf(k);
        // span() clips its bars but these markers are not clipped, so a key outside the range,
        // such as one at a negative frame, is passed over.
        if (x < stripX || x > stripX + stripWidth) continue;
        d->AddTriangleFilled(ImVec2(x, keyTop + 2), ImVec2(x - 4, keyTop + laneHeight - 2),
                             ImVec2(x + 4, keyTop + laneHeight - 2), kKeyColour);
    }
    const float bottom = top + float(lanes) * laneHeight;
    if (p.hasLoop)
        d->AddRectFilled(ImVec2(v.xOf(p.loopStart), top), ImVec2(v.xOf(p.loopEnd), bottom), kLoopColour);
    if (p.dragging) {
        int32_t a = std::min(p.dragFrom, p.dragTo), b = std::max(p.dragFrom, p.dragTo);
        // `b` is the last frame of the drag and needs the + 1; p.loopEnd above is already one past
        // the loop's last frame.
        d->AddRectFilled(ImVec2(v.xOf(a), top), ImVec2(v.xOf(b + 1), bottom), kDragColour);
    }
    float mx = v.xOf(p.moment);
    d->AddLine(ImVec2(mx, top), ImVec2(mx, bottom), kMomentColour, 2.0f);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom));
    ImGui::Dummy(ImVec2(1, 1));
}

}  // namespace

void buildOverlayPanel(OverlayPanel& p) {
    const ImGuiIO& io = ImGui::GetIO();
    const float width = io.DisplaySize.x, height = io.DisplaySize.y;
    buildProblem(p, width);

    const ImGuiStyle& style = ImGui::GetStyle();
    const float laneHeight = ImGui::GetFrameHeight() - 4;
    const int lanes = int(p.timeline.channels.size()) + 2;
    // Adds up what is built inside: the status line, the lanes, the padding above and below, and a
    // little for the item that closes the strip.
    const float panelHeight = ImGui::GetTextLineHeightWithSpacing() + laneHeight * float(lanes) +
                              2 * style.WindowPadding.y + style.ItemSpacing.y + 2;
    // In a window shorter than the panel, the top stays at 0 and the lower lanes are cut off
    // instead of the status line.
    ImGui::SetNextWindowPos(ImVec2(0, std::max(height - panelHeight, 0.0f)));
    ImGui::SetNextWindowSize(ImVec2(width, panelHeight));
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::Begin("##fx overlay", nullptr, kFixed | ImGuiWindowFlags_NoScrollbar);
    std::string status = overlayStatusLine(p);
    ImGui::TextUnformatted(status.c_str());
    // The name column gives way in narrow windows: at a width of 400 it takes 100 pixels, not 170.
    buildStrip(p, std::min(170.0f, width / 4), laneHeight);
    ImGui::End();

    buildKeys(p, width, height);
}

void buildPlayerOverlay() {
    // Comes first because the status line and the strip read the moment, loop and pause state from
    // the panel.
    playerRefreshOverlay();
    buildOverlayPanel(player.panel);
}
