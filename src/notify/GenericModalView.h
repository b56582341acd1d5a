#pragma once
#include <QWidget>
#include <memory>

struct ModalContext;
class ModalStateManager;
class QAbstractButton;

// The shared look of the plain modals: a title with a close symbol, one line of
// text and one filled button. Both buttons only dismiss the current modal.
class GenericModalView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 300;

    enum class Kind { generic, help, plain };

    // `plain`: the bare fallback text (`title`) with only the close symbol.
    GenericModalView(Kind kind, std::shared_ptr<const ModalContext> modal, ModalStateManager& manager,
                     QWidget* parent = nullptr, const QString& plainText = QString());

    static QString titleFor(Kind kind, const ModalContext& modal);
    static QString textFor(Kind kind, const ModalContext& modal);

    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* actionButton() const { return action_; }

private:
    std::shared_ptr<const ModalContext> modal_;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* action_ = nullptr;
};
