#pragma once

#include "ui/SetSelect.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class OVCheckbox;
class QVBoxLayout;
class SetSection;
class QWidget;

// Controls of the settings forms bound to a setting through a reader and a writer.
// A write goes to the store, whose change makes the panel rebuild the form, so a
// control never keeps a value of its own.

OVCheckbox *boundCheckbox(const QString &label, const std::function<bool()> &read,
                          std::function<void(bool)> write, QWidget *parent);

// The decimal text an integer select shows for `value`.
QString integerText(int value);
// `text` as a decimal integer ("+24" is 24), or `fallback` for anything else.
int integerFromText(const QString &text, int fallback);

// A select over integer settings: the options' values are decimal texts, and a pick
// stores its number through `write` (text that is no number stores `fallback`).
SetSelect *integerSelect(QList<SetSelectOption> options, std::function<int()> read,
                         std::function<void(int)> write, int fallback, QWidget *parent);

// Puts `control` in a new row of `section`, its hint in Linux wording; the control is
// named `name` and its row `name` + "Row", so tests and screenshots find them.
void addRow(SetSection *section, const QString &name, const QString &label,
            const std::optional<QString> &hint, QWidget *control);
// Appends a section titled `title`, named `name`, to `form`.
SetSection *addSection(QVBoxLayout *form, const QString &name, const QString &title);
