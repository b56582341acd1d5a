/*
 * Shows and edits the webhook settings, with the WebhookManager as their owner and this pane as a
 * view of them. An edit goes from a control's signal straight to a setter of the manager; the
 * manager's signals lead back through followManager, which updates the text fields, and refresh,
 * which updates the rest. Because Qt also signals changes made by code, following_ is set while
 * the pane writes to its own controls, and the handlers then stay silent. The outcome of a
 * connection check is held by the pane itself and drawn by showResult. All controls must exist
 * before the first followManager and refresh.
 */
#include "settings/WebhookSettingsView.h"

#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "model/ToggleSwitch.h"
#include "settings/TranslationPaneParts.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ProcessingPaneLook;

namespace {
// A rounded surface: the pane's cards (control background, radius 12, hairline) and
// input boxes (text background, radius 8, 1-point outline).
class Surface : public QWidget {
public:
    // The kind picks the pen, the brush and the corner radius in paintEvent. The fill colour
    // matters to badge and tag alone; the other three take the palette's base colour and ignore
    // it.
    enum class Kind { card, inputBox, responseBox, badge, tag };
    Surface(Kind kind, QWidget* parent, QColor fill = {}) : QWidget(parent), kind_(kind), fill_(fill) {
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        switch (kind_) {
        case Kind::card:
            p.setPen(QPen(AppColors::separator(), 0.5));
            p.setBrush(palette().color(QPalette::Base));
            // The outline is drawn centred on its path, so the rectangle is inset by half the
            // pen's width: 0.25 for this 0.5 pen, and 0.5 for the one-pixel pens below. Without it
            // the outer half of the line would be cut off at the widget's edge.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
            break;
        case Kind::inputBox:
            p.setPen(QPen(AppColors::separator(), 1));
            p.setBrush(palette().color(QPalette::Base));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            break;
        case Kind::responseBox:
            p.setPen(QPen(AppColors::separator(), 1));
            p.setBrush(palette().color(QPalette::Base));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            break;
        case Kind::badge:
            p.setPen(Qt::NoPen);
            // A badge resolves its fill on each paint, while a tag uses the colour exactly as it
            // was passed in.
            p.setBrush(AppColors::current(fill_));
            p.drawRoundedRect(QRectF(rect()), 12, 12);
            break;
        case Kind::tag:
            p.setPen(Qt::NoPen);
            p.setBrush(fill_);
            p.drawRoundedRect(QRectF(rect()), 4, 4);
            break;
        }
    }

private:
    Kind kind_;
    QColor fill_;
};

// A borderless button showing a symbol (the reveal buttons).
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
    }
    // The button has no text, so its meaning for a screen reader rests on the accessible name that
    // credentialBlock gives it. The symbol is read in paintEvent, which is why a change has to ask
    // for a repaint.
    void setSymbol(const QString& symbol) {
        symbol_ = symbol;
        update();
    }
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A 16-pixel symbol in a 22-pixel button leaves (22 - 16) / 2 = 3 on each side. The three
        // numbers belong together.
        p.drawPixmap(3, 3, SymbolIcons::icon(symbol_, 16, AppColors::secondaryText()).pixmap(16, 16));
    }

private:
    QString symbol_;
};

// A borderless button of accent-coloured caption text after a symbol ("Generate").
class TextButton : public QAbstractButton {
public:
    TextButton(const QString& symbol, const QString& label, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
        setText(label);
        setFont(caption());
        setCursor(Qt::PointingHandCursor);
    }
    // Symbol 12, gap 4, text, and 2 to spare: a text 60 pixels wide asks for 78. paintEvent starts
    // the text at 16, the same 12 + 4, so a change to one has to be made in the other.
    QSize sizeHint() const override { return {12 + 4 + fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height() + 4}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor ink = isEnabled() ? AppColors::blueText() : AppColors::disabledText();
        const int y = (height() - 12) / 2;
        p.drawPixmap(0, y, SymbolIcons::icon(symbol_, 12, ink).pixmap(12, 12));
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRect(16, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString symbol_;
};

// Dims what lies under it to 70 %: the window colour at 30 % over the section.
// Mouse events pass through (the controls under it decide for themselves).
class DimOverlay : public QWidget {
public:
    // The overlay is a child of the section but not part of its layout, so nothing sizes it on its
    // own. It takes the section's size once here and then follows it through the event filter.
    explicit DimOverlay(QWidget* over) : QWidget(over) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        over->installEventFilter(this);
        setGeometry(over->rect());
    }

protected:
    // The section already has its new size when the resize event arrives, so its rect can be
    // copied directly. Returning false lets the section go on to handle the event; true would
    // swallow it and leave the cards without their layout.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor veil = AppColors::window();
        veil.setAlphaF(0.3f);
        p.fillRect(rect(), veil);
    }
};

// The pixmap has twice the pixels in each direction so that it stays sharp on dense screens: size
// 14 gives 28 × 28 pixels, yet the drawing below still counts in units of 14. For that the ratio
// has to be set before the painter is opened. A new pixmap holds undefined content, hence the
// transparent fill.
QPixmap ringPixmap(int size, const QColor& color) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1.5, 1.5, size - 3, size - 3);
    QColor track = color;
    track.setAlphaF(0.35f);
    p.setPen(QPen(track, 1.5));
    p.drawEllipse(r);
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, 90 * 16, -110 * 16);
    return pm;
}

// Giving the widget to the constructor installs the layout on it, and a widget takes just one.
// Rows nested inside another layout are therefore created bare and added with addLayout. The
// margins default to zero, not to the style's own.
QHBoxLayout* hbox(QWidget* on, int spacing, QMargins margins = {}) {
    auto* l = new QHBoxLayout(on);
    l->setContentsMargins(margins);
    l->setSpacing(spacing);
    return l;
}

QVBoxLayout* vbox(QWidget* on, int spacing, QMargins margins = {}) {
    auto* l = new QVBoxLayout(on);
    l->setContentsMargins(margins);
    l->setSpacing(spacing);
    return l;
}

QLineEdit* bareField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setFont(body());
    // No background of its own: the input box behind it shows.
    QPalette pal = field->palette();
    // A palette is used here, not a style sheet, so the field keeps its native text, selection and
    // placeholder drawing and loses nothing but the background.
    pal.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(pal);
    field->setAutoFillBackground(false);
    return field;
}

// The texts are plain ASCII and are read with fromLatin1. Title and subtitle also serve as lookup
// keys for the translation, so rewording one here changes the key as well.
struct EventType {
    WebhookManager::Event event;
    const char* title;
    const char* subtitle;
    const char* symbol;
};
// One row in the card is built for each entry, in this order. A new event needs an entry here and
// a case in flagOf, or its switch would show the wrong state.
const EventType kEventTypes[] = {
    {WebhookManager::Event::transcription, "Transcription", "Raw speech-to-text results", "waveform"},
    {WebhookManager::Event::processing, "Processing", "AI-enhanced text with context", "brain"},
    {WebhookManager::Event::action, "Action", "Voice commands and actions", "bolt.fill"},
    {WebhookManager::Event::translation, "Translation", "Translated text results", "globe"},
};

// There is no default label, so a compiler can warn when a new event is missing. Translation
// leaves the switch and shares the last return, which also gives the function a result on every
// path.
bool flagOf(const WebhookManager& m, WebhookManager::Event e) {
    switch (e) {
    case WebhookManager::Event::transcription: return m.sendTranscription();
    case WebhookManager::Event::processing: return m.sendProcessing();
    case WebhookManager::Event::action: return m.sendAction();
    case WebhookManager::Event::translation: break;
    }
    return m.sendTranslation();
}
}  // namespace

WebhookSettingsView::WebhookSettingsView() : WebhookSettingsView(WebhookManager::shared()) {}

// The manager is used by reference and must outlive the pane. The controls are built first and the
// signals connected after them; the two calls at the end then bring in the current values, since
// no signal reports what was set before the pane existed.
WebhookSettingsView::WebhookSettingsView(WebhookManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    setObjectName(QStringLiteral("WebhookSettingsView"));
    auto* layout = vbox(this, 24);
    layout->addWidget(buildHeader());

    enableSwitch_ = new ToggleSwitch(localized(QStringLiteral("Enable Webhook Integration")), this);
    enableSwitch_->setLabelSide(ToggleSwitch::LabelSide::trailing);
    // toggled fires for setChecked as well as for a click. Without the check, refresh would send
    // the manager's own value back to it as if the user had changed it.
    connect(enableSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!following_) manager_.setEnabled(on);
    });
    auto* enableRow = new QHBoxLayout;
    enableRow->addWidget(enableSwitch_);
    enableRow->addStretch(1);
    layout->addLayout(enableRow);

    configuration_ = new QWidget(this);
    // The maximum policy keeps the section from growing past its size hint, so spare height goes
    // to the stretch at the bottom of the pane and not between the cards.
    configuration_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* config = vbox(configuration_, 20);
    config->addWidget(buildURLCard());
    config->addWidget(buildAuthenticationCard());
    config->addWidget(buildVerificationSection());
    config->addWidget(buildEventTypesCard());
    // Created after the cards, the overlay lies above them. It starts hidden, and refresh shows it
    // while a sync is running.
    dim_ = new DimOverlay(configuration_);
    dim_->hide();
    layout->addWidget(configuration_);
    layout->addStretch(1);

    connect(&manager_, &WebhookManager::settingsChanged, this, [this] {
        // The fields are brought up to date first because refresh reads the URL field's text to
        // decide whether Verify can be pressed. In the other order the button would be judged by
        // the old address.
        followManager();
        refresh();
    });
    // A change of sync state alone moves no text, so the fields are left alone and refresh is
    // enough.
    connect(&manager_, &WebhookManager::syncStateChanged, this, &WebhookSettingsView::refresh);
    // The copies start from the manager: URL, secret, bearer token.
    followManager();
    refresh();
}

QWidget* WebhookSettingsView::buildHeader() {
    auto* header = new QWidget(this);
    auto* column = vbox(header, 8);
    auto* top = new QHBoxLayout;
    top->addWidget(new SymbolLabel(QStringLiteral("server.rack"), 20, AppColors::blue(), header));
    top->addWidget(text(localized(QStringLiteral("Webhook Integration")), Typography::font(18, Typography::FontWeight::semibold),
                        AppColors::primaryText(), header));
    top->addStretch(1);

    // The lambda runs on the spot and gives the badge a copy of the grey at 10 % alpha; the shared
    // colour is not altered. Both badges take their visibility from refresh.
    syncingBadge_ = new Surface(Surface::Kind::badge, header, [] {
        QColor c = AppColors::secondaryText();
        c.setAlphaF(0.1f);
        return c;
    }());
    auto* syncing = hbox(syncingBadge_, 6, {10, 4, 10, 4});
    syncing->addWidget(new BusyRing(11, syncingBadge_));
    syncing->addWidget(text(localized(QStringLiteral("Syncing...")), caption(), AppColors::secondaryText(), syncingBadge_));
    top->addWidget(syncingBadge_);

    QColor orangeFill = AppColors::orange();
    orangeFill.setAlphaF(0.1f);
    queuedBadge_ = new Surface(Surface::Kind::badge, header, orangeFill);
    auto* queued = hbox(queuedBadge_, 6, {10, 4, 10, 4});
    queued->addWidget(new SymbolLabel(QStringLiteral("wifi.slash"), 11, AppColors::orangeText(), queuedBadge_));
    queued->addWidget(text(localized(QStringLiteral("Offline - Queued")), caption(), AppColors::orangeText(), queuedBadge_));
    top->addWidget(queuedBadge_);
    column->addLayout(top);
    column->addWidget(text(localized(QStringLiteral("Automatically send transcriptions to your webhook endpoint.")),
                           subheadline(), AppColors::secondaryText(), header, true));
    return header;
}

QWidget* WebhookSettingsView::buildURLCard() {
    auto* card = new Surface(Surface::Kind::card, this);
    auto* column = vbox(card, 12, {16, 16, 16, 16});
    column->addWidget(text(localized(QStringLiteral("Endpoint Configuration")), headline(), AppColors::primaryText(), card));
    column->addWidget(text(localized(QStringLiteral("Webhook URL")), Typography::font(12, Typography::FontWeight::medium),
                           AppColors::primaryText(), card));
    auto* box = new Surface(Surface::Kind::inputBox, card);
    auto* boxRow = hbox(box, 8, {10, 10, 10, 10});
    auto* link = new SymbolLabel(QStringLiteral("link"), 14, AppColors::secondaryText(), box);
    link->setFixedWidth(20);
    boxRow->addWidget(link);
    urlField_ = bareField(kURLPlaceholder, box);
    // This has to come after bareField, which has already set the body font.
    urlField_->setFont(Typography::monospaced(14));
    urlField_->setAccessibleName(localized(QStringLiteral("Webhook URL")));
    boxRow->addWidget(urlField_, 1);
    column->addWidget(box);
    // Every change goes through as typed: no commit, no validation.
    connect(urlField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!following_) manager_.setWebhookURL(t);
    });

    auto* method = new QHBoxLayout;
    method->setSpacing(8);
    method->addWidget(text(localized(QStringLiteral("Method:")), caption(), AppColors::secondaryText(), card));
    // The fill is worked out once, while the card is built. The method is a fixed label and not a
    // choice, so nothing is connected to it.
    auto* tag = new Surface(Surface::Kind::tag, card, AppColors::buttonFill(AppColors::blue()));
    auto* tagRow = hbox(tag, 0, {8, 3, 8, 3});
    tagRow->addWidget(text(QStringLiteral("POST"), Typography::monospaced(11, Typography::FontWeight::bold),
                           AppColors::onAccent(), tag));
    method->addWidget(tag);
    method->addStretch(1);
    column->addLayout(method);
    return card;
}

// Builds one credential entry and hands back the field, its reveal button and its warning through
// the three pointer arguments. All three are written without a check, so none may be null;
// trailing may be. The caller can connect to the controls only once this has returned.
QWidget* WebhookSettingsView::credentialBlock(const QString& title, const QString& symbol, const QString& placeholder,
                                              const QString& captionText, QLineEdit** field, QAbstractButton** reveal,
                                              QLabel** warning, QWidget* trailing) {
    auto* block = new QWidget(this);
    auto* column = vbox(block, 8);
    auto* top = new QHBoxLayout;
    top->addWidget(text(title, Typography::font(12, Typography::FontWeight::medium), AppColors::primaryText(), block));
    top->addStretch(1);
    // Once this row joins the block's layout, Qt makes the block the parent of the trailing
    // widget, whatever parent it was created with, so it is deleted together with the block.
    if (trailing) top->addWidget(trailing);
    column->addLayout(top);
    auto* box = new Surface(Surface::Kind::inputBox, block);
    auto* boxRow = hbox(box, 8, {10, 10, 10, 10});
    auto* mark = new SymbolLabel(symbol, 14, AppColors::secondaryText(), box);
    mark->setFixedWidth(20);
    boxRow->addWidget(mark);
    *field = bareField(placeholder, box);
    (*field)->setEchoMode(QLineEdit::Password);
    (*field)->setAccessibleName(title);
    boxRow->addWidget(*field, 1);
    *reveal = new SymbolButton(QStringLiteral("eye"), box);
    (*reveal)->setAccessibleName(localized(QStringLiteral("Show")));
    boxRow->addWidget(*reveal);
    column->addWidget(box);
    *warning = text(localized(QStringLiteral("This value holds a line break or another control character and cannot be "
                                             "sent. Enter it again without them.")),
                    caption(), AppColors::redText(), block, true);
    (*warning)->hide();
    // The warning goes in hidden, and a hidden widget takes no room in the layout, so the box and
    // the caption stand together until refresh finds a value that cannot be sent.
    column->addWidget(*warning);
    column->addWidget(text(captionText, caption(), AppColors::secondaryText(), block, true));
    return block;
}

QWidget* WebhookSettingsView::buildAuthenticationCard() {
    auto* card = new Surface(Surface::Kind::card, this);
    auto* column = vbox(card, 16, {16, 16, 16, 16});
    column->addWidget(text(localized(QStringLiteral("Authentication (Optional)")), headline(), AppColors::primaryText(), card));

    // Created before the block that holds it, because credentialBlock takes it as the trailing
    // widget.
    generate_ = new TextButton(QStringLiteral("wand.and.stars"), localized(QStringLiteral("Generate")), card);
    // The manager makes and keeps the new secret, and the field is then filled from it. While
    // following_ is set, the field's own handler does not store the same value a second time. The
    // flag has to be cleared again at the end, or later typing would be ignored.
    connect(generate_, &QAbstractButton::clicked, this, [this] {
        manager_.generateSecret();
        following_ = true;
        secretField_->setText(manager_.secretKey().reveal());
        following_ = false;
    });
    column->addWidget(credentialBlock(localized(QStringLiteral("Secret Key")), QStringLiteral("key"),
                                      localized(QStringLiteral("Enter secret key")),
                                      localized(QStringLiteral("Used for HMAC signature verification")), &secretField_,
                                      &revealSecret_, &secretWarning_, generate_));
    auto* divider = new PaneDivider(card);
    column->addWidget(divider);
    column->addWidget(credentialBlock(localized(QStringLiteral("Bearer Token")), QStringLiteral("lock.shield"),
                                      localized(QStringLiteral("Enter bearer token")),
                                      localized(QStringLiteral("Sent in Authorization header as: Bearer <token>")),
                                      &bearerField_, &revealBearer_, &bearerWarning_, nullptr));

    // A paste often brings blanks or a line break at its ends: they are no part of
    // the credential. The field keeps what was typed, so typing goes on undisturbed.
    connect(secretField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!following_) manager_.setSecretKey(Secret(t.trimmed()));
    });
    connect(bearerField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!following_) manager_.setBearerToken(Secret(t.trimmed()));
    });
    // The click merely flips the flag. refresh turns it into the echo mode, the font and the eye
    // symbol, so the three cannot drift apart, and the credential itself is untouched.
    connect(revealSecret_, &QAbstractButton::clicked, this, [this] {
        showSecret_ = !showSecret_;
        refresh();
    });
    connect(revealBearer_, &QAbstractButton::clicked, this, [this] {
        showBearerToken_ = !showBearerToken_;
        refresh();
    });
    return card;
}

QWidget* WebhookSettingsView::buildVerificationSection() {
    auto* section = new QWidget(this);
    // Kept in a member because refresh fixes this section's height anew each time its content
    // changes.
    verification_ = section;
    auto* column = vbox(section, 12);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    verify_ = new QPushButton(localized(QStringLiteral("Verify Connection")), section);
    verify_->setFont(Typography::font(13, Typography::FontWeight::medium));
    verify_->setCursor(Qt::PointingHandCursor);
    verify_->setIconSize(QSize(14, 14));
    const QColor fill = AppColors::buttonFill(AppColors::blue());
    QColor faded = fill;
    faded.setAlphaF(0.45f);
    // The plain name() writes the fill as #rrggbb without alpha. The faded fill needs HexArgb,
    // which puts the alpha in front: 0.45 becomes a leading 73. With the plain form, a disabled
    // button would look like an enabled one. The text colour %2 is shared by both rules.
    verify_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                                          " padding: 8px 16px; }"
                                          "QPushButton:disabled { background: %3; color: %2; }")
                               .arg(fill.name(), AppColors::onAccent().name(), faded.name(QColor::HexArgb)));
    connect(verify_, &QPushButton::clicked, this, &WebhookSettingsView::verifyWebhook);
    top->addWidget(verify_);

    statusLine_ = new QWidget(section);
    auto* status = hbox(statusLine_, 6);
    // The symbol, the colour and the empty text are placeholders. showResult sets all of them
    // before the line is first seen.
    statusSymbol_ = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), 12, AppColors::green(), statusLine_);
    status->addWidget(statusSymbol_);
    statusText_ = text({}, caption(), AppColors::greenText(), statusLine_);
    status->addWidget(statusText_);
    top->addWidget(statusLine_);
    top->addStretch(1);
    column->addLayout(top);

    responseBox_ = new QWidget(section);
    auto* box = vbox(responseBox_, 6);
    box->addWidget(text(localized(QStringLiteral("Server Response:")), Typography::font(11, Typography::FontWeight::semibold),
                        AppColors::secondaryText(), responseBox_));
    auto* frame = new Surface(Surface::Kind::responseBox, responseBox_);
    // The margin of 1 leaves the outline drawn by the frame visible; without it the text area
    // would lie over the line.
    auto* frameLayout = vbox(frame, 0, {1, 1, 1, 1});
    responseText_ = new QPlainTextEdit(frame);
    frameLayout->addWidget(responseText_);
    responseText_->setReadOnly(true);
    responseText_->setFixedHeight(80);
    // Drawn on the box behind it.
    QPalette clear = responseText_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    responseText_->setPalette(clear);
    // The text is painted on the viewport, a child widget of its own, so its automatic fill has to
    // be switched off as well as the editor's base colour made transparent.
    responseText_->viewport()->setAutoFillBackground(false);
    responseText_->setFont(Typography::monospaced(11));
    // An always visible scroll bar keeps the text width constant, so a long reply does not wrap
    // anew when it outgrows the fixed height.
    responseText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    responseText_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    responseText_->document()->setDocumentMargin(8);
    responseText_->setFrameShape(QFrame::NoFrame);
    box->addWidget(frame);
    column->addWidget(responseBox_);
    return section;
}

QWidget* WebhookSettingsView::buildEventTypesCard() {
    auto* card = new Surface(Surface::Kind::card, this);
    auto* column = vbox(card, 12, {16, 16, 16, 16});
    column->addWidget(text(localized(QStringLiteral("Event Types")), headline(), AppColors::primaryText(), card));
    column->addWidget(text(localized(QStringLiteral("Select which events should be sent to your webhook.")), caption(),
                           AppColors::secondaryText(), card, true));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    // Each pass builds a symbol, two lines of text and a switch for one event.
    for (const EventType& e : kEventTypes) {
        auto* line = new QWidget(card);
        auto* row = hbox(line, 12, {0, 4, 0, 4});
        auto* icon = new SymbolLabel(QString::fromLatin1(e.symbol), 14, AppColors::blue(), line);
        icon->setFixedWidth(24);
        row->addWidget(icon);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        words->addWidget(text(localized(QString::fromLatin1(e.title)), Typography::font(12, Typography::FontWeight::medium),
                              AppColors::primaryText(), line));
        words->addWidget(text(localized(QString::fromLatin1(e.subtitle)), caption(), AppColors::secondaryText(), line));
        row->addLayout(words);
        row->addStretch(1);
        auto* toggle = new ToggleSwitch({}, line);
        // The switch carries no label of its own, so it gets the row's title as its accessible
        // name; the visible title is a separate label.
        toggle->setAccessibleName(localized(QString::fromLatin1(e.title)));
        // The event is copied into the lambda, so every switch reports its own event and one
        // handler serves all rows.
        connect(toggle, &QAbstractButton::toggled, this, [this, event = e.event](bool on) {
            if (!following_) manager_.setEvent(event, on);
        });
        row->addWidget(toggle);
        // This list is how refresh and eventSwitch find the switches. One that is missing from it
        // would still send its changes but would never follow the manager or be disabled during a
        // sync.
        eventSwitches_ << qMakePair(e.event, toggle);
        rows->addWidget(line);
    }
    column->addLayout(rows);
    return card;
}

// The result is null for an event without a row, so a caller has to allow for that.
ToggleSwitch* WebhookSettingsView::eventSwitch(WebhookManager::Event event) const {
    for (const auto& [e, toggle] : eventSwitches_)
        if (e == event) return toggle;
    return nullptr;
}

// isHidden tells whether the overlay itself was hidden, whereas isVisible would also be false
// whenever the pane is not on screen.
bool WebhookSettingsView::isDimmed() const { return !dim_->isHidden(); }

// The members are typed as plain buttons, but credentialBlock creates both as SymbolButton, and
// the casts here and in refresh depend on that.
QString WebhookSettingsView::revealSecretSymbol() const { return static_cast<SymbolButton*>(revealSecret_)->symbol(); }
QString WebhookSettingsView::revealBearerSymbol() const { return static_cast<SymbolButton*>(revealBearer_)->symbol(); }

void WebhookSettingsView::followManager() {
    // Our own edits leave field and manager equal; a difference came from elsewhere
    // (the account reply, a sign-out, the keyring's late answer) and replaces the copy.
    following_ = true;
    // Setting the text moves the cursor to the end and clears the undo history, so it is done only
    // when the value really differs. Otherwise every keystroke in the middle of the address could
    // throw the cursor to the end.
    auto follow = [](QLineEdit* field, const QString& value) {
        if (field->text() != value) field->setText(value);
    };
    // A credential field matches its value once trimmed, as its edits are stored.
    auto followTrimmed = [](QLineEdit* field, const QString& value) {
        // With "abc " in the field and "abc" in the manager the two count as equal and the blank
        // stays. A plain comparison would remove it at once, and nobody could type a blank
        // followed by more text.
        if (field->text().trimmed() != value) field->setText(value);
    };
    follow(urlField_, manager_.webhookURL());
    followTrimmed(secretField_, manager_.secretKey().reveal());
    followTrimmed(bearerField_, manager_.bearerToken().reveal());
    following_ = false;
}

// Brings everything except the field texts in line with the manager and the pane's own flags. It
// can be called at any time and as often as needed, since it derives each state afresh and stores
// no setting.
void WebhookSettingsView::refresh() {
    const bool syncing = manager_.isSyncing();
    following_ = true;
    enableSwitch_->setChecked(manager_.isEnabled());
    // Checked state and availability are set inside the guarded stretch, because setChecked emits
    // toggled whenever the state changes.
    for (const auto& [e, toggle] : eventSwitches_) {
        toggle->setChecked(flagOf(manager_, e));
        toggle->setEnabled(!syncing);
    }
    following_ = false;
    syncingBadge_->setVisible(syncing);
    // The queued badge gives way while a sync runs, so the two badges are never shown together:
    // syncing with a change still pending shows just the first.
    queuedBadge_->setVisible(!syncing && manager_.pendingSync());
    // With the integration off, the whole section goes away, the overlay included, as it is a
    // child of the section. The enable switch lies outside it and stays in reach.
    configuration_->setVisible(manager_.isEnabled());
    dim_->setVisible(syncing);
    // Raising puts the veil back above its sibling widgets. It lets the mouse through, so the
    // controls that must rest during a sync are disabled one by one below. The URL field and the
    // reveal buttons are not among them and remain usable.
    dim_->raise();
    enableSwitch_->setEnabled(!syncing);
    secretField_->setEnabled(!syncing);
    bearerField_->setEnabled(!syncing);
    generate_->setEnabled(!syncing);

    // One function for both credentials keeps echo mode, font and symbol in step. The symbol shows
    // what a click will do next: the slashed eye while the text is readable, the open eye while it
    // is masked.
    auto reveal = [](QLineEdit* field, QAbstractButton* button, bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        field->setFont(shown ? Typography::monospaced(14) : body());
        static_cast<SymbolButton*>(button)->setSymbol(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
    };
    reveal(secretField_, revealSecret_, showSecret_);
    reveal(bearerField_, revealBearer_, showBearerToken_);
    // The check is made on the value held by the manager, which is already trimmed, and not on the
    // field's text. A line break at the end is therefore no cause for the warning, but one in the
    // middle is.
    secretWarning_->setVisible(!WebhookManager::isSendable(manager_.secretKey()));
    bearerWarning_->setVisible(!WebhookManager::isSendable(manager_.bearerToken()));

    // Exactly empty: a text of spaces may be verified (and is told why it fails).
    verify_->setEnabled(!urlField_->text().isEmpty() && !isVerifying_ && !syncing);
    // The ring is a still image, drawn afresh on each refresh during a check; the change of symbol
    // is what shows that one is running.
    verify_->setIcon(isVerifying_ ? QIcon(ringPixmap(14, AppColors::onAccent()))
                                  : SymbolIcons::icon(QStringLiteral("checkmark.shield"), 14, AppColors::onAccent()));
    // This has to run before the height is measured below, because it decides which parts of the
    // section are visible.
    showResult();
    // Exactly as high as what it shows: the column's spare height stays below the pane.
    verification_->layout()->invalidate();
    // Hidden widgets do not count in the size hint: without a result it covers the button's row,
    // and with one also the gap of 12 and the response box. The layout is invalidated first so
    // that a cached hint from the earlier state is not used.
    verification_->setFixedHeight(verification_->layout()->sizeHint().height());
}

// Without a result both parts are hidden and the function stops there. Their old texts remain but
// are not seen, and they are replaced before the parts are shown again.
void WebhookSettingsView::showResult() {
    const bool has = verificationResult_.has_value();
    statusLine_->setVisible(has);
    responseBox_->setVisible(has);
    if (!has) return;
    const WebhookVerificationResult& r = *verificationResult_;
    // The key is translated with its %lld still in it, and the number is put in afterwards, so one
    // translation serves every status: 200 gives "Verified (HTTP 200)". Inserting the number first
    // would make a different key for each code.
    const QString key = r.success ? QStringLiteral("Verified (HTTP %lld)") : QStringLiteral("Failed (HTTP %lld)");
    statusText_->setText(localized(key).replace(QStringLiteral("%lld"), QString::number(r.statusCode)));
    AppColors::setTextColor(statusText_, r.success ? AppColors::greenText() : AppColors::redText());
    statusSymbol_->setSymbol(r.success ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"));
    statusSymbol_->setColor(r.success ? AppColors::green() : AppColors::red());
    // refresh runs on every signal from the manager. Setting the same text again would lose the
    // reader's scroll position and selection, so it is skipped.
    if (responseText_->toPlainText() != r.message) responseText_->setPlainText(r.message);
}

// The flag is set, the old result dropped and the pane redrawn before the request starts. Even an
// answer that arrived at once would then find the pane in its waiting state, and its own refresh
// would have the last word.
void WebhookSettingsView::verifyWebhook() {
    isVerifying_ = true;
    verificationResult_.reset();
    refresh();
    // The pane may close first: its outcome is then dropped.
    QPointer<WebhookSettingsView> self(this);
    // The lambda holds a QPointer, which turns null when the pane is deleted, and not a bare this.
    // In this code nothing else clears isVerifying_, so the manager has to report failures here
    // too, or the button would stay disabled. Both fields are set before refresh, which reads
    // them.
    manager_.verifyWebhook([self](const WebhookVerifyOutcome& outcome) {
        if (!self) return;
        self->verificationResult_ = outcome.asResult();
        self->isVerifying_ = false;
        self->refresh();
    });
}
