#include "app/ui/shell/file_dialog_fit.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>

namespace vx::ui {
namespace {

constexpr int kEdge = 12;

// The grid that holds the dialog's filter and buttons: the footer itself or an item within it.
QQuickItem* footerGrid(QQuickItem* item) {
    if (item->inherits("QQuickGridLayout")) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* grid = footerGrid(child)) return grid;
    }
    return nullptr;
}

// One of the Layout properties the toolkit's own QML attached to `item`, named in that QML's
// context so that its Layout type resolves.
void setLayout(QQuickItem& item, const char* name, const QVariant& value) {
    QQmlProperty(&item, QStringLiteral("Layout.") + QLatin1String(name), qmlContext(&item)).write(value);
}

// Beside the filter the buttons left it a third of a narrow dialog.
void stackButtonsBelowFilter(QObject& dialog) {
    auto* footer = qvariant_cast<QQuickItem*>(dialog.property("footer"));
    QQuickItem* grid = footer ? footerGrid(footer) : nullptr;
    if (!grid) return;
    QQuickItem* filter = nullptr;
    QQuickItem* buttons = nullptr;
    for (QQuickItem* child : grid->childItems()) {
        if (child->inherits("QQuickComboBox")) filter = child;
        if (child->inherits("QQuickDialogButtonBox")) buttons = child;
    }
    if (!filter || !buttons) return;
    setLayout(*buttons, "row", 2);
    setLayout(*buttons, "column", 0);
    setLayout(*buttons, "columnSpan", 3);
    setLayout(*buttons, "alignment", QVariant::fromValue(int(Qt::AlignRight | Qt::AlignVCenter)));
    setLayout(*filter, "columnSpan", 2);
    setLayout(*filter, "rightMargin", kEdge);
}

// Only the file list's palette: elsewhere in the dialog the highlighted text lies on the full
// highlight, where white reads well.
void darkenCurrentFile(QObject& dialog) {
    auto* list = dialog.findChild<QQuickItem*>(QStringLiteral("fileDialogListView"));
    auto* palette = list ? qvariant_cast<QObject*>(list->property("palette")) : nullptr;
    if (palette) palette->setProperty("highlightedText", palette->property("text"));
}

}  // namespace

void fitFileDialog(QObject& dialog) {
    stackButtonsBelowFilter(dialog);
    darkenCurrentFile(dialog);
}

}  // namespace vx::ui
