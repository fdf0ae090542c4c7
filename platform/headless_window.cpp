/*
 * Keeps the title in a fixed buffer, cut to fit, and passes titles and message boxes to callbacks
 * if set.
 */
#include <cstdio>
#include <cstring>

#include "platform/window.h"

namespace platform {

Window* mainWindow = nullptr;

void HeadlessWindow::setTitle(const char* text) {
    std::snprintf(title, sizeof title, "%s", text);
    if (onTitle) onTitle(title, onTitleUser);
}

void HeadlessWindow::messageBox(const char* text, const char* caption) {
    if (onMessageBox) onMessageBox(text, caption);
}

}  // namespace platform
