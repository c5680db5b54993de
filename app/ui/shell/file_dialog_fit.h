#pragma once

#include <QObject>

namespace vx::ui {

// Fits the toolkit's file dialog (`dialog`, its QQuickFileDialogImpl) to the product's window as
// it runs in the product's style. Its buttons go to a row of their own below the filter, so the
// filter and each file's size and date, which the dialog draws as wide as the filter, keep the
// dialog's width at the window's smallest size; and the current file's row, drawn on a pale tint
// of the highlight, takes the dialog's text colour in place of the white meant for the full
// highlight. What the dialog does not hold is left as it is. UI thread only.
void fitFileDialog(QObject& dialog);

}  // namespace vx::ui
