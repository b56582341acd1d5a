/*
 * Shows the API token with its verification, and below it the account and usage figures from the
 * account service's last reply. The constructor builds every widget once; after that refresh()
 * works out from the bound token and the services what is visible and how it looks. Edits, the eye
 * button and the services' signals all end in refresh(), which finishes with refreshAccount(). A
 * verification runs from verifyToken() through the token service to finishVerification(), which
 * writes its outcome with setVerificationLine(). The widgets are used without null checks, so
 * build() has to run before anything else, while the services themselves may be absent.
 */
#include "settings/MyAccountSettingsView.h"

#include "account/APITokenService.h"
#include "account/UserAccountService.h"
#include "app/AppDelegate.h"
#include "app/LocalizationService.h"
#include "app/SymbolIcons.h"
#include "history/StatsManager.h"
#include "model/BrowserFallback.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "platform/Log.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "settings/AccountPaneParts.h"
#include "settings/AccountTokenField.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsViewState.h"
#include "statusbar/StatusBarManager.h"
#include "transcription/ServiceEndpoints.h"

#include <QEasingCurve>
#include <QFrame>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace AccountPaneParts;

namespace {
// Keys are read as UTF-8 because some hold characters beyond ASCII, such as the bullet and the
// emoji used below.
QString tr_(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

// The Verify button's blue (sRGB 0, 0.5, 1), darkened where white text needs it.
QColor verifyBlue() { return AppColors::buttonFill(QColor::fromRgbF(0, 0.5f, 1)); }

QColor grey() { return AppColors::selectionGrey(); }

// The layout has no owner yet: it gets one when it is set on a widget or added to another layout.
// The margins are zeroed because nested layouts would otherwise add the style's own margins to the
// given spacing.
QVBoxLayout* column(int spacing) {
    auto* c = new QVBoxLayout;
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

QHBoxLayout* row(int spacing) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

// Puts a layout into a widget of its own so that one setVisible() call covers the whole row.
// setLayout() also makes the holder the parent of the widgets in the layout, including those
// created without one.
QWidget* holder(QLayout* layout, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setLayout(layout);
    return w;
}

// A full-width button on the control background with a faint grey outline.
class OutlinedButton : public QAbstractButton {
public:
    OutlinedButton(const QString& symbol, const QString& label, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol) {
        setText(label);
        setFont(Typography::font(13, Typography::FontWeight::medium));
        AppColors::setTextColor(this, AppColors::primaryText());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Width is the text plus a 16-pixel icon, an 8-pixel gap and 32 of padding; height is the
    // taller of text and icon plus 16. A text 120 wide and 15 high gives 176 by 32. paintEvent()
    // uses the same 16 and 8, so the numbers must change together.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 16 + 8 + 32, std::max(fontMetrics().height(), 16) + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(grey(), 0.3), 1));
        QColor fill = controlBackground();
        if (isDown()) fill = fill.darker(108);
        p.setBrush(fill);
        // The half-pixel inset puts the centre of the 1-pixel pen on pixel centres, so the outline
        // stays inside the widget and is not smeared over two pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int total = 16 + 8 + textWidth;
        // Icon, gap and text are centred as one group: at a width of 300 with a text of 120 the
        // total is 144, the icon starts at 78 and the text at 102.
        const int x = (width() - total) / 2;
        p.drawImage(QRectF(x, (height() - 16) / 2.0, 16, 16),
                    SymbolIcons::image(symbol_, 16, AppColors::primaryText(), devicePixelRatioF()));
        p.setPen(AppColors::primaryText());
        p.setFont(font());
        // The 2 extra pixels leave room for a last glyph that reaches past its advance width,
        // which the rectangle would otherwise cut.
        p.drawText(QRect(x + 24, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString symbol_;
};

QFrame* hairline(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A plain frame draws nothing here, so the line is the widget's own background: the Window
    // colour filled over a height of one pixel.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, AppColors::separator());
    line->setPalette(pal);
    return line;
}
}  // namespace

// --- AccountVerifyButton ---------------------------------------------------

AccountVerifyButton::AccountVerifyButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("verifyButton"));
    setText(tr_("Verify Token"));
    setToolTip(tr_("Verify token with server"));
    setFont(Typography::font(13, Typography::FontWeight::medium));
    AppColors::setTextColor(this, AppColors::onAccent());
    setCursor(Qt::PointingHandCursor);
    // Carries the button between its two sizes. The start and end values are set in
    // setValidating() at each change; here every step only stores the scale and asks for a
    // repaint.
    scaling_ = new QVariantAnimation(this);
    scaling_->setDuration(150);
    scaling_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(scaling_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        scale_ = v.toDouble();
        update();
    });
    spinner_ = new QVariantAnimation(this);
    spinner_->setStartValue(0.0);
    spinner_->setEndValue(360.0);
    spinner_->setDuration(900);
    // Repeats until stopped. One loop ends at 360 degrees, the same position as 0, so the restart
    // does not show.
    spinner_->setLoopCount(-1);
    connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        spin_ = v.toDouble();
        update();
    });
}

// Measures both labels and takes the wider, so the button keeps its width when the text changes
// during a check. With labels of 80 and 70 the width is 14 + 6 + 80 + 28 = 128.
QSize AccountVerifyButton::sizeHint() const {
    const QFontMetrics m(font());
    const int widest = std::max(m.horizontalAdvance(tr_("Verify Token")), m.horizontalAdvance(tr_("Verifying...")));
    return {14 + 6 + widest + 28, std::max(m.height(), 14) + 14};
}

void AccountVerifyButton::setValidating(bool validating) {
    // refresh() passes the current state on every call; without this return each refresh would
    // restart the animations.
    if (validating == validating_) return;
    validating_ = validating;
    setText(validating ? tr_("Verifying...") : tr_("Verify Token"));
    // Disabling keeps a second click from starting another check. It also takes the keyboard focus
    // away from the button, which refresh() makes up for.
    setEnabled(!validating);
    setCursor(validating ? Qt::ArrowCursor : Qt::PointingHandCursor);
    scaling_->stop();
    // Starts from the scale reached so far, so a change in mid-animation does not jump: a button
    // at 0.98 on its way down returns from 0.98 to 1.0.
    scaling_->setStartValue(scale_);
    scaling_->setEndValue(validating ? 0.96 : 1.0);
    scaling_->start();
    if (validating)
        spinner_->start();
    else
        spinner_->stop();
    update();
}

void AccountVerifyButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaled about the centre, so the shrinking button stays in place.
    p.translate(width() / 2.0, height() / 2.0);
    // Everything below is drawn in unscaled coordinates and shrunk here. At 0.96 a button 128 wide
    // is painted 122.88 wide, 2.56 in from either side, while the widget's geometry and its layout
    // stay as they were.
    p.scale(scale_, scale_);
    p.translate(-width() / 2.0, -height() / 2.0);
    QColor fill = verifyBlue();
    if (validating_) fill.setAlphaF(0.7f);
    else if (isDown()) fill = fill.darker(115);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 6, 6);

    const QColor content = AppColors::onAccent();
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = 14 + 6 + textWidth;
    const double x = (width() - total) / 2.0;
    const QRectF mark(x, (height() - 14) / 2.0, 14, 14);
    if (validating_) {
        // A small spinner: 80 % of its 14-point frame.
        const QRectF ring = mark.adjusted(1.4 + 1, 1.4 + 1, -1.4 - 1, -1.4 - 1);
        p.setPen(QPen(content, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree, with positive angles running
        // counter-clockwise. Negating the angle therefore turns the ring clockwise, and the span
        // of 270 degrees leaves a quarter open so that the motion can be seen.
        p.drawArc(ring, int(-spin_ * 16), 270 * 16);
    } else {
        p.drawImage(mark, SymbolIcons::image(QStringLiteral("checkmark.shield.fill"), 14, content, devicePixelRatioF()));
    }
    p.setPen(content);
    p.setFont(font());
    // The 20 is the 14-pixel mark plus the 6-pixel gap, the same figures as in the total above and
    // in sizeHint().
    p.drawText(QRectF(x + 20, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- MyAccountSettingsView -------------------------------------------------

MyAccountSettingsView::MyAccountSettingsView(AccountPaneArguments arguments, QWidget* parent)
    : MyAccountSettingsView(std::move(arguments),
                            Dependencies{&UserAccountService::shared(), &APITokenService::shared(),
                                         Platform::shared().clock, Platform::shared().defaults,
                                         Platform::shared().workspace, &StatsManager::shared(),
                                         [] {
                                             // Looked up at the click and not when the pane is
                                             // built; if the delegate or the status bar is missing
                                             // at that moment, the click does nothing.
                                             if (AppDelegate* app = AppDelegate::shared())
                                                 if (StatusBarManager* bar = app->statusBarManager())
                                                     bar->openDashboard();
                                         }},
                            parent) {}

MyAccountSettingsView::MyAccountSettingsView(AccountPaneArguments arguments, Dependencies dependencies,
                                             QWidget* parent)
    : QWidget(parent), args_(std::move(arguments)), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("MyAccountSettingsView"));
    // The arguments may carry an earlier pane's line; a new pane starts masked and without one.
    showToken_ = false;
    // Has to come before the connections and refresh(), because the handlers use the widgets
    // without checking them. A service that was not supplied just leaves its connection out, and
    // the closing refresh() gives the new widgets their first visibility.
    build();
    if (d_.accounts) connect(d_.accounts, &UserAccountService::changed, this, &MyAccountSettingsView::refresh);
    if (d_.tokens) {
        connect(d_.tokens, &APITokenService::stateChanged, this, &MyAccountSettingsView::refresh);
        connect(d_.tokens, &APITokenService::tokenChanged, this, &MyAccountSettingsView::refresh);
    }
    if (args_.state) connect(args_.state, &SettingsViewState::apiTokenChanged, this, &MyAccountSettingsView::refresh);
    refresh();
}

// A spontaneous hide comes from the window system, as when the window is minimized, and leaves the
// token as it was. Only a hide made by the program masks it again.
void MyAccountSettingsView::hideEvent(QHideEvent* event) {
    // A closed window takes the shown token out of sight: it opens masked again.
    if (!event->spontaneous() && showToken_) {
        showToken_ = false;
        // The field's mask is not part of refresh(), which only updates the eye's picture and
        // tooltip. Whoever changes showToken_ must tell the field too, or the two disagree.
        field_->setShown(false);
        refresh();
    }
    QWidget::hideEvent(event);
}

void MyAccountSettingsView::build() {
    // The settings window's detail area scrolls; the pane is one column in it.
    auto* sections = new QVBoxLayout(this);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(24);
    sections->addWidget(buildApiSection());
    // Both sections below are kept as members because refreshAccount() hides them as long as no
    // account data is held.
    accountSection_ = buildAccountSection();
    sections->addWidget(accountSection_);
    usageSection_ = buildUsageSection();
    sections->addWidget(usageSection_);
    // Takes up the spare height, so the sections stay together at the top when some of them are
    // hidden.
    sections->addStretch(1);
}

// Creates the parts for every token state at once; refresh() later picks which of them show.
// Widgets made here without a parent get one when their layout is set on a widget, and the
// finished content goes to the SettingsSection returned at the end.
QWidget* MyAccountSettingsView::buildApiSection() {
    auto* content = new QWidget;
    auto* parts = column(16);
    content->setLayout(parts);

    // (a) The token block.
    auto* block = column(10);
    auto* heading = row(6);
    heading->addWidget(new Symbol(QStringLiteral("key.fill"), 14, AppColors::blue(), content));
    heading->addWidget(text(tr_("API Token"), Typography::font(13, Typography::FontWeight::semibold),
                            AppColors::primaryText(), content));
    heading->addStretch(1);
    block->addLayout(heading);

    auto* entry = row(6);
    entry->setContentsMargins(10, 6, 6, 6);
    field_ = new AccountTokenField;
    // If no getter is bound the field starts empty, and isVerified() and verifyToken() then read
    // the token from the field itself.
    field_->setText(args_.apiToken.get ? args_.apiToken.get().reveal() : QString());
    entry->addWidget(field_, 1);
    eye_ = new QToolButton;
    eye_->setObjectName(QStringLiteral("eyeButton"));
    eye_->setAutoRaise(true);
    eye_->setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not focused by a click, so toggling the mask with the mouse does not
    // take the caret out of the field.
    eye_->setFocusPolicy(Qt::TabFocus);
    // The eye is a picture in the palette's secondary text: drawn again under a new palette.
    WindowParts::whenPaletteChanges(eye_, [this] { drawEye(); });
    entry->addWidget(eye_);
    // The frame round field and eye gets its colour and border width in refresh(), which tells the
    // three token states apart by them.
    box_ = new TintedBox(entry, content);
    box_->setObjectName(QStringLiteral("tokenBox"));
    block->addWidget(box_);

    auto* orColumn = column(10);
    auto* orRow = row(8);
    orRow->addWidget(hairline(content), 1, Qt::AlignVCenter);
    orRow->addWidget(text(tr_("OR"), Typography::font(11), AppColors::secondaryText(), content));
    orRow->addWidget(hairline(content), 1, Qt::AlignVCenter);
    orColumn->addLayout(orRow);
    auto* google = new OutlinedButton(QStringLiteral("globe"), tr_("Connect with Google"), content);
    google->setObjectName(QStringLiteral("connectWithGoogle"));
    connect(google, &QAbstractButton::clicked, this, &MyAccountSettingsView::openSignInPage);
    orColumn->addWidget(google);
    browserError_ = new BrowserFallback(
        LocalizationService::shared().localizedString(
            QStringLiteral("No web browser could be opened. Open this address in a browser to sign in:")),
        LocalizationService::shared().localizedString(QStringLiteral("Copy Address")), content);
    orColumn->addWidget(browserError_);
    // One widget round the separator, the button and the fallback address, so that refresh()
    // removes all of them together once the token is verified.
    orBlock_ = holder(orColumn, content);
    block->addWidget(orBlock_);

    // Button and badge share this row. The button shows for an unverified token and the badge for
    // a verified one, so they never appear side by side; with an empty token both are hidden.
    auto* verifyRow = row(0);
    verify_ = new AccountVerifyButton(content);
    verify_->setFocusPolicy(Qt::TabFocus);  // a click leaves the focus in the field
    connect(verify_, &QAbstractButton::clicked, this, &MyAccountSettingsView::verifyToken);
    verifyRow->addWidget(verify_);
    auto* badgeRow = row(6);
    badgeRow->setContentsMargins(10, 5, 10, 5);
    badgeRow->addWidget(new Symbol(QStringLiteral("checkmark.shield.fill"), 14, AppColors::green(), content));
    badgeRow->addWidget(text(tr_("Verified"), Typography::font(13, Typography::FontWeight::medium),
                             AppColors::greenText(), content));
    auto* badge = new TintedBox(badgeRow, content);
    badge->setObjectName(QStringLiteral("verifiedBadge"));
    badge->setLook(withAlpha(AppColors::green(), 0.1), withAlpha(AppColors::green(), 0.3), 1, 6);
    badge_ = badge;
    verifyRow->addWidget(badge_);
    verifyRow->addStretch(1);
    block->addLayout(verifyRow);
    parts->addLayout(block);

    // The verification's outcome, under the token it speaks of: in sight without scrolling.
    auto* lineRow = row(6);
    // Created without a parent because holder() below adopts it. setVerificationLine() sets symbol
    // and colour anew with each message.
    lineIcon_ = new Symbol(QStringLiteral("checkmark.circle"), 12, AppColors::greenText(), nullptr);
    lineRow->addWidget(lineIcon_, 0, Qt::AlignVCenter);
    lineText_ = new ServiceText;
    lineText_->setObjectName(QStringLiteral("verificationLine"));
    lineText_->setFont(Typography::font(11));
    lineRow->addWidget(lineText_, 1);
    line_ = holder(lineRow, content);
    parts->addWidget(line_);

    // (b) The warning line.
    auto* warningRow = row(6);
    warningRow->addWidget(new Symbol(QStringLiteral("exclamationmark.triangle.fill"), 12, AppColors::orange(), content));
    warningRow->addWidget(
        text(tr_("Token requires verification"), Typography::font(12), AppColors::orangeText(), content));
    warningRow->addStretch(1);
    warning_ = holder(warningRow, content);
    parts->addWidget(warning_);

    // (c) The token-required box.
    auto* requiredRow = row(10);
    requiredRow->setContentsMargins(12, 10, 12, 10);
    requiredRow->addWidget(new Symbol(QStringLiteral("exclamationmark.triangle.fill"), 16, AppColors::orange(), content),
                           0, Qt::AlignTop);
    auto* requiredTexts = column(2);
    requiredTexts->addWidget(text(tr_("Token Required"),
                                  Typography::font(13, Typography::FontWeight::semibold), AppColors::orangeText(),
                                  content));
    requiredTexts->addWidget(
        text(tr_("• Recording disabled"), Typography::font(12), AppColors::secondaryText(), content));
    requiredRow->addLayout(requiredTexts);
    requiredRow->addStretch(1);
    auto* required = new TintedBox(requiredRow, content);
    required->setObjectName(QStringLiteral("tokenRequired"));
    required->setLook(withAlpha(AppColors::orange(), 0.1), withAlpha(AppColors::orange(), 0.3), 1, 8);
    // refresh() shows this box for an empty token and the warning line above for one that is
    // entered but not verified, never both.
    required_ = required;
    parts->addWidget(required_);

    // (d) The dashboard hint.
    auto* hintRow = row(4);
    hintRow->addWidget(new Symbol(QStringLiteral("link.circle"), 14, AppColors::blue(), content));
    hintRow->addWidget(
        text(tr_("Get your API token from the"), Typography::font(12), AppColors::secondaryText(), content));
    auto* dashboard = new QToolButton(content);
    dashboard->setObjectName(QStringLiteral("dashboardButton"));
    dashboard->setText(tr_("Dashboard"));
    dashboard->setAutoRaise(true);
    dashboard->setCursor(Qt::PointingHandCursor);
    dashboard->setFont(Typography::font(12, Typography::FontWeight::medium));
    // Without border and padding the button reads as a word at the end of the hint's sentence.
    dashboard->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    AppColors::setTextColor(dashboard, AppColors::blueText());
    connect(dashboard, &QToolButton::clicked, this, [this] {
        // Calling an unset std::function would throw, so a pane built without this action ignores
        // the click.
        if (d_.openDashboard) d_.openDashboard();
    });
    hintRow->addWidget(dashboard);
    hintRow->addStretch(1);
    dashboardHint_ = holder(hintRow, content);
    parts->addWidget(dashboardHint_);

    // textEdited is sent for the user's typing but not for setText(). The text that refresh()
    // writes into the field therefore does not come back here, clear the line or store the token
    // again.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& value) {
        // The line spoke of the text before the edit.
        if (!verificationMessage_.isEmpty()) setVerificationLine(QString(), false);
        // Stored before refresh() runs, since refresh() copies the bound token back into the
        // field: in the other order the old value would undo the keystroke.
        if (args_.apiToken.set) args_.apiToken.set(Secret(value));
        refresh();
    });
    connect(eye_, &QToolButton::clicked, this, [this] {
        showToken_ = !showToken_;
        field_->setShown(showToken_);
        refresh();
    });
    return new SettingsSection(tr_("API Configuration"), content, this);
}

// Only lays out the labels; their texts stay empty until refreshAccount() finds an account reply
// to fill them from.
QWidget* MyAccountSettingsView::buildAccountSection() {
    auto* content = new QWidget;
    auto* lines = column(6);
    content->setLayout(lines);
    lines->addWidget(text(tr_("Account"), Typography::font(11, Typography::FontWeight::semibold),
                          AppColors::secondaryText(), content));
    name_ = new ServiceText(content);
    name_->setObjectName(QStringLiteral("accountName"));
    name_->setFont(Typography::font(16, Typography::FontWeight::semibold));
    AppColors::setTextColor(name_, AppColors::primaryText());
    lines->addWidget(name_);
    email_ = new ServiceText(content);
    email_->setObjectName(QStringLiteral("accountEmail"));
    email_->setFont(Typography::font(14));
    AppColors::setTextColor(email_, AppColors::secondaryText());
    lines->addWidget(email_);
    auto* sinceRow = row(6);
    sinceRow->setContentsMargins(0, 4, 0, 0);
    sinceRow->addWidget(new Symbol(QStringLiteral("person.badge.clock"), 12, AppColors::secondaryText(), content));
    memberSinceText_ = text(QString(), Typography::font(12), AppColors::secondaryText(), content);
    memberSinceText_->setObjectName(QStringLiteral("memberSince"));
    sinceRow->addWidget(memberSinceText_);
    sinceRow->addStretch(1);
    // Icon and date form one widget so that this row alone can disappear when the creation date
    // cannot be read.
    memberSince_ = holder(sinceRow, content);
    lines->addWidget(memberSince_);
    return new SettingsSection(tr_("Account Information"), content, this);
}

QWidget* MyAccountSettingsView::buildUsageSection() {
    auto* content = new QWidget;
    auto* parts = column(20);
    content->setLayout(parts);
    // Builds one statistic: icon at the left, the value over its caption at the right. It takes a
    // plain QWidget because one value is a ServiceText and the others are labels, and gives them
    // all the same font and colour. The returned row has no owner until the caller adds it to a
    // column.
    auto figure = [content](const QString& symbol, const QColor& color, const QString& label, QWidget* value) {
        auto* r = row(12);
        r->addWidget(new Symbol(symbol, 24, color, content, 32), 0, Qt::AlignVCenter);
        auto* texts = column(2);
        value->setFont(Typography::font(20, Typography::FontWeight::semibold));
        AppColors::setTextColor(value, AppColors::primaryText());
        texts->addWidget(value);
        texts->addWidget(text(label, Typography::font(11), AppColors::secondaryText(), content));
        r->addLayout(texts, 1);
        return r;
    };
    auto plainValue = [content](const QString& name) {
        auto* l = new QLabel(content);
        // By default a QLabel guesses whether its text is rich text; this setting shows the value
        // literally.
        l->setTextFormat(Qt::PlainText);
        l->setObjectName(name);
        return l;
    };
    transcriptions_ = plainValue(QStringLiteral("totalTranscriptions"));
    words_ = plainValue(QStringLiteral("totalWords"));
    // The saved time arrives from the service as finished text and uses the same widget type as
    // the name and e-mail, whereas the other three values are numbers turned into text in
    // refreshAccount().
    timeSaved_ = new ServiceText(content);
    timeSaved_->setObjectName(QStringLiteral("totalTimeSaved"));
    wordsPerMinute_ = plainValue(QStringLiteral("wordsPerMinute"));

    auto* grid = row(16);
    auto* first = column(24);
    first->addLayout(figure(QStringLiteral("doc.text"), AppColors::blue(), tr_("Total Transcriptions"),
                            transcriptions_));
    first->addLayout(
        figure(QStringLiteral("text.word.spacing"), AppColors::green(), tr_("Total Words"), words_));
    auto* second = column(24);
    second->addLayout(
        figure(QStringLiteral("clock"), AppColors::purple(), tr_("Total Time Saved"), timeSaved_));
    second->addLayout(figure(QStringLiteral("speedometer"), AppColors::orange(), tr_("Words per Minute"),
                             wordsPerMinute_));
    // Equal stretch factors keep the two columns at the same share of the width, however long
    // their values grow.
    grid->addLayout(first, 1);
    grid->addLayout(second, 1);
    parts->addLayout(grid);

    auto* status = row(8);
    status->addWidget(text(QStringLiteral("🌟"), Typography::font(20), AppColors::primaryText(), content), 0,
                      Qt::AlignVCenter);
    auto* statusTexts = column(2);
    productivity_ = text(QString(), Typography::font(16, Typography::FontWeight::semibold), AppColors::primaryText(),
                         content);
    productivity_->setObjectName(QStringLiteral("productivityStatus"));
    statusTexts->addWidget(productivity_);
    statusTexts->addWidget(
        text(tr_("Productivity Status"), Typography::font(11), AppColors::secondaryText(), content));
    status->addLayout(statusTexts, 1);
    parts->addLayout(status);
    return new SettingsSection(tr_("Usage & Statistics"), content, this);
}

QWidget* MyAccountSettingsView::tokenBox() const { return box_; }

// Compares against title() and returns the first match, or null if there is none. The sections are
// created with localized titles, so a caller has to pass the title in the interface language.
QWidget* MyAccountSettingsView::section(const QString& title) const {
    for (SettingsSection* s : findChildren<SettingsSection*>())
        if (s->title() == title) return s;
    return nullptr;
}

// A token counts as verified if the service holds valid data and the last token it verified equals
// the current one. Changing one character makes the pane unverified; typing it back makes it
// verified again without asking the server, as long as the service still holds that data. The
// hasValidData() test must stay in front, because lastVerifiedToken() is dereferenced with no
// check of its own.
bool MyAccountSettingsView::isVerified() const {
    if (!d_.accounts || !d_.accounts->hasValidData()) return false;
    const Secret current = args_.apiToken.get ? args_.apiToken.get() : Secret(field_->text());
    return *d_.accounts->lastVerifiedToken() == current;
}

// Verified is tested first; after that only the field's text separates empty from unverified. That
// is why refresh() brings the field up to date before it calls this.
MyAccountSettingsView::TokenState MyAccountSettingsView::tokenState() const {
    if (isVerified()) return TokenState::verified;
    return field_->text().isEmpty() ? TokenState::empty : TokenState::unverified;
}

// Does nothing without a token service or with an empty field. The earlier outcome is cleared
// first, so that it does not stand beside a check still in progress.
void MyAccountSettingsView::verifyToken() {
    if (!d_.tokens || field_->text().isEmpty()) return;
    setVerificationLine(QString(), false);
    // Exactly as typed: no trimming.
    const Secret token = args_.apiToken.get ? args_.apiToken.get() : Secret(field_->text());
    // Bound to the pane: a result after it is gone touches nothing here (the service still applies it).
    d_.tokens->validateAndSyncToken(token, this,
                                    [this](const APITokenValidationResult& result) { finishVerification(result); });
    // Puts the button into its validating look without waiting for a signal, provided the service
    // already reports the check as running.
    refresh();
}

void MyAccountSettingsView::finishVerification(const APITokenValidationResult& result) {
    if (result.kind == APITokenValidationResult::Kind::success) {
        setVerificationLine(LocalizationService::shared().localizedString(kSuccessMessage), false);
        // Clears only this success line: a later line, a failure above all, stays.
        const quint64 mine = lineSerial_;
        if (d_.clock)
            d_.clock->singleShot(kSuccessLineMs, this, [this, mine] {
                if (lineSerial_ == mine) setVerificationLine(QString(), false);
            });
    } else {
        // No timer is set for a failure: its message stays until the token is edited or another
        // verification starts.
        setVerificationLine(result.message, true);
    }
    refresh();
}

// The one place that changes the outcome line, so that message, symbol, colours and visibility
// stay in step. The serial goes up for a clearing call as well, which makes timers started for
// earlier lines harmless. An empty message hides the whole row.
void MyAccountSettingsView::setVerificationLine(const QString& message, bool error) {
    ++lineSerial_;
    verificationMessage_ = message;
    isError_ = error;
    lineIcon_->setSymbol(error ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("checkmark.circle"),
                         error ? AppColors::red() : AppColors::green());
    AppColors::setTextColor(lineText_, error ? AppColors::redText() : AppColors::greenText());
    lineText_->setFullText(message);
    line_->setVisible(!message.isEmpty());
}

// Opens the Google sign-in page in the browser, or shows its address for copying if that fails.
// The address is built from the stored settings.
void MyAccountSettingsView::openSignInPage() {
    if (!d_.defaults) return;
    const QUrl page(ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/auth/google?source=desktop")).toString());
    // An address that isWebPage() rejects goes no further: it is neither handed to the opener nor
    // shown as the fallback.
    if (!ServiceEndpoints::isWebPage(page)) return;
    if (!d_.workspace) {
        // With nothing to open the page, the address is offered right away.
        browserError_->showFor(page);
        return;
    }
    // The opener's own verdict decides: it starts, and then fails, when there is no browser.
    d_.workspace->openURLWatched(page, this, [this, page](bool opened) {
        if (opened) {
            // Takes away an address left standing by an earlier failed attempt.
            browserError_->hide();
            return;
        }
        Log::line(QStringLiteral("❌ Sign-in page not opened: no web browser could be started"));
        browserError_->showFor(page);
    });
}

// The picture names what a click will do: a slashed eye while the token is readable, an open one
// while it is masked. Called from refresh() and again when the palette changes, since the icon's
// colour is fixed at the moment it is drawn.
void MyAccountSettingsView::drawEye() {
    eye_->setIcon(SymbolIcons::icon(showToken_ ? QStringLiteral("eye.slash.fill") : QStringLiteral("eye.fill"), 14,
                                    AppColors::secondaryText()));
}

// Sets every state outright from the current data instead of toggling it, so it can be called at
// any time and any number of times after build().
void MyAccountSettingsView::refresh() {
    // The content may have refilled the token (a sign-in elsewhere); the field follows.
    if (args_.apiToken.get) {
        const QString bound = args_.apiToken.get().reveal();
        // Written only if it differs, because setText() moves the caret to the end and drops the
        // undo history. As every keystroke leads here, an unconditional write would throw the
        // caret to the end while the user edits in the middle.
        if (bound != field_->text()) field_->setText(bound);
    }
    const TokenState state = tokenState();
    const bool verified = state == TokenState::verified;
    if (verified)
        box_->setControlLook(withAlpha(AppColors::green(), 0.5), 2, 8);
    else if (state == TokenState::empty)
        box_->setControlLook(withAlpha(grey(), 0.3), 1, 8);
    else
        box_->setControlLook(withAlpha(AppColors::blue(), 0.4), 1, 8);

    drawEye();
    eye_->setToolTip(showToken_ ? tr_("Hide token") : tr_("Show token"));

    orBlock_->setVisible(!verified);
    // Has to be read before the next two calls: disabling or hiding a focused widget moves the
    // focus at once, and the answer would be lost.
    const bool verifyHadFocus = verify_->hasFocus();
    verify_->setValidating(d_.tokens && d_.tokens->isValidating());
    verify_->setVisible(state == TokenState::unverified);
    if (verifyHadFocus && !verify_->hasFocus()) {
        // Disabled or hidden, the button hands its focus on as Tab would, which selects the whole token:
        // the next key would replace it.
        field_->setFocus(Qt::OtherFocusReason);
        field_->deselect();
    }
    badge_->setVisible(verified);
    warning_->setVisible(state == TokenState::unverified);
    required_->setVisible(state == TokenState::empty);
    dashboardHint_->setVisible(!verified);
    line_->setVisible(!verificationMessage_.isEmpty());
    // The account sections follow the service's data and not the token state, so they are worked
    // out separately.
    refreshAccount();
}

// Turns a timestamp such as 2024-03-05T10:20:30.123Z into month and year, "Mar 2024" in an English
// locale. The pattern is strict: exactly three fraction digits and a zone are required, and a text
// without them gives nullopt, on which refreshAccount() hides the row.
std::optional<QString> MyAccountSettingsView::formatMemberSince(const QString& createdAt) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})(Z|[+-]\d{2}:?\d{2})$)"));
    const QRegularExpressionMatch m = pattern.match(createdAt);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt());
    // The pattern only checks digits: 2024-02-30 or an hour of 25 gets past it and is stopped
    // here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (const QString zone = m.captured(8); zone != QLatin1String("Z")) {
        // Drops the sign and an optional colon, so +05:30 and +0530 both become "0530": 5 hours
        // and 30 minutes, 19800 seconds. With a minus sign the offset is -19800.
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.mid(2, 2).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime instant(date, time, QTimeZone(offset));
    // Also catches an offset that passes the check above but lies outside the range QTimeZone
    // accepts.
    if (!instant.isValid()) return std::nullopt;
    // Converted to local time before the month is taken, which can change it:
    // 2024-03-31T23:30:00.000Z is already April at two hours ahead of UTC. The month's name comes
    // from Qt's default locale, not from the localization table used for the labels.
    return QLocale().toString(instant.toLocalTime().date(), QStringLiteral("MMM yyyy"));
}

// Tested from the top down, so each line needs only its lower bound: 1000 and more, 500 to 999,
// 100 to 499, 10 to 99, and the last text for anything below 10. A count of 750 fails the first
// test and stops at the second.
QString MyAccountSettingsView::productivityStatus(qint64 n) {
    if (n > 999) return tr_("🚀 Transcription Master!");
    if (n >= 500) return tr_("🎯 You're on fire!");
    if (n >= 100) return tr_("⭐ Great progress!");
    if (n >= 10) return tr_("📈 Building momentum!");
    return tr_("🌱 Getting started!");
}

// Two things can be missing: the pointer is null without an account service, and the optional is
// empty while no reply is held. Either one hides both sections and returns before the double
// dereference. The token is not consulted, so the figures stay in view during an edit for as long
// as the service keeps its reply.
void MyAccountSettingsView::refreshAccount() {
    const std::optional<UserAccountResponse>* info = d_.accounts ? &d_.accounts->accountInfo() : nullptr;
    const bool held = info && info->has_value();
    accountSection_->setVisible(held);
    usageSection_->setVisible(held);
    if (!held) return;
    const UserAccountResponse& reply = **info;
    name_->setFullText(reply.user.name);
    email_->setFullText(reply.user.email);
    const std::optional<QString> since = formatMemberSince(reply.user.createdAt);
    memberSince_->setVisible(since.has_value());
    memberSinceText_->setText(since ? tr_("Member since %1").arg(*since) : QString());
    const UsageAllTimeData& all = reply.usage.allTime;
    transcriptions_->setText(QString::number(all.transcriptions));
    words_->setText(StatusBarManager::formatNumber(all.wordsUsed));
    timeSaved_->setFullText(all.timeSaved.formatted);
    // This figure comes from the statistics manager and not from the account reply. It is rounded
    // to a whole number, 41.6 to "42", and reads "0" without a manager.
    wordsPerMinute_->setText(QString::asprintf("%.0f", d_.stats ? d_.stats->getWordsPerMinute() : 0.0));
    productivity_->setText(productivityStatus(all.transcriptions));
}
