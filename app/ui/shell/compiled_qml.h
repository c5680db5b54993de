#pragma once

namespace vx::ui {

// The window's QML is compiled into the program. Qt would keep what it compiles of anything else
// in the user's cache folder, where whatever another program leaves (a FIFO, a link to a file of
// the user's) holds the start or is written over; its cache is pointed below a file instead, where
// nothing can be opened or made. (Switching the cache off would, with this Qt, ignore the compiled
// units too.) Called before the first QQmlEngine.
void KeepCompiledQmlOffDisk();

}  // namespace vx::ui
