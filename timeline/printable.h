// Bytes from outside (op names, channel names, file contents, paths) shown
// in a message or a title: control bytes and bytes that are not valid UTF-8
// become \xHH, so nothing read from a file can steer a terminal or break a
// window title; valid UTF-8 (a name in another script) stays as it is.
#pragma once
#include <string>
#include <string_view>

// `keepNewlines`: a message of several lines keeps its line breaks.
std::string printable(std::string_view bytes, bool keepNewlines = false);
