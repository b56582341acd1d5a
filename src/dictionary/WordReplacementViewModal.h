#pragma once
#include "dictionary/WordReplacement.h"

#include <QDialog>

// The read-only sheet of one rule: terms, replacement, state and dates.
class WordReplacementViewModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 400;
    WordReplacementViewModal(const WordReplacement& replacement, QWidget* parent);
};

// One labelled row of the details, with its symbol.
class DetailRow : public QWidget {
    Q_OBJECT
public:
    DetailRow(const QString& title, const QString& value, const QString& icon, QWidget* parent = nullptr);
};
