#pragma once
// The shared asynchronous runtime: every asynchronous command runs as its own task here.
// Workers are added while every worker is busy (a yt-dlp run blocks its worker until the child ends),
// so a long task never holds back a short one; idle workers above the base count retire.
#include <functional>

namespace core {

void spawn_task(std::function<void()> task);

}  // namespace core
