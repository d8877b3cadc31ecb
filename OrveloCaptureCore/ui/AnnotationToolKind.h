#pragma once

// The kinds of annotation-editor tools, without the style each tool carries. The icon
// glyph of a tool depends on its kind alone (RX::forTool); the annotation editor's tool
// type reports its kind as this enumeration.
enum class AnnotationToolKind {
    callout,
    calloutFilled,
    pen,
    highlighter,
    arrow,
    line,
    text,
    numberedStep,
    blurRect,
    rect,
    filledRect,
    ellipse,
    filledEllipse,
    redact,
    select,
    crop,
    spotlight,
};
