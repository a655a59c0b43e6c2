// Graphics: the class library's drawing unit.  One include gives a control
// or a report everything it draws with:
//   DrawingTools.h TFont, TPen, TBrush
//   Geometry.h     TPoint, TSize, TRect and the rectangle helpers
//   SysColors.h    TColor, clXxx, the system colour table and metrics
//   Canvas.h       TCanvas, DrawText, DrawEdge, DrawFrameControl
//   Bitmaps.h      TGraphic, TBitmap, TIcon, TPicture
#pragma once

#include "platform/ui/DrawingTools.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Bitmaps.h"
