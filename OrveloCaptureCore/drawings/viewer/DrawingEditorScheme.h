#pragma once

// The URL scheme the markup editor page and the sheet's PDF are served under.
namespace DrawingEditorScheme {

inline constexpr char name[] = "orvelo-drawing";

// Makes the scheme known to WebEngine and lets WebEngine share OpenGL contexts. Both
// take effect only when done before the QApplication is made; neither starts WebEngine.
void registerBeforeApplication();

} // namespace DrawingEditorScheme
