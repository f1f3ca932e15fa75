#pragma once

// Windows: lets Qt scale the window and its fonts by the screen's DPI, so
// the window's coordinates are its own units at every scaling. Elsewhere
// the desktop decides (QT_SCALE_FACTOR and the like). Call before the
// application object exists.
void use_high_dpi_scaling();
