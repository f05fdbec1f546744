#pragma once

namespace shell
{

// Draws the windows in software, the web engine's compositing included, and keeps Qt from loading the system's
// OpenGL driver at all. The windows are small pages of text, icons and buttons that change a few times a second at
// most, and the program's media is audio: nothing here gains from a GPU, while the OpenGL stack costs a resident
// driver (Mesa's software rasteriser and its LLVM shader compiler under X servers without acceleration, the vendor's
// driver on a desktop with a GPU: tens of MiB either way) and its start-up on every launch. A user who wants OpenGL
// anyway sets QT_XCB_GL_INTEGRATION; the drawing stays in software. Must run before the QApplication exists.
void useSoftwareRendering();

} // namespace shell
