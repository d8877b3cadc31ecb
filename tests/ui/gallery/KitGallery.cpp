// Every control of the design system, in the light and the dark appearance side by
// side. Run it to look at the kit; with --screenshot PATH it captures its window from
// the display, checks that something was drawn, saves the picture and exits.
#include "ui/CapText.h"
#include "ui/FocusableSecureField.h"
#include "ui/FocusableTextField.h"
#include "ui/FocusableTextView.h"
#include "ui/FontRegistrar.h"
#include "ui/InlineRichTextEditor.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OVCheckbox.h"
#include "ui/OVSwitch.h"
#include "ui/OVSegmented.h"
#include "ui/OrvMark.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/RichTextEditorPanel.h"
#include "ui/ToastPanel.h"

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A column of the gallery, pinned to one appearance and filled with paper.
class Column : public QWidget
{
public:
    explicit Column(Appearance appearance)
    {
        setAppearanceOverride(this, appearance);
        auto *columns = new QHBoxLayout(this);
        columns->setContentsMargins(16, 16, 16, 16);
        columns->setSpacing(16);
        auto *controls = new QWidget;
        controls->setFixedWidth(280);
        auto *layout = new QVBoxLayout(controls);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto *editors = new QVBoxLayout;
        editors->setSpacing(16);
        columns->addWidget(controls);
        columns->addLayout(editors);

        layout->addWidget(new CapText(appearance == Appearance::Dark ? QStringLiteral("Dark")
                                                                     : QStringLiteral("Light")));
        auto *buttons = new QGridLayout;
        buttons->setSpacing(6);
        const std::pair<OVButtonKind, const char *> kinds[] = {
            {OVButtonKind::normal, "Normal"}, {OVButtonKind::primary, "Primary"},
            {OVButtonKind::green, "Green"},   {OVButtonKind::orange, "Orange"},
            {OVButtonKind::red, "Red"},
        };
        int row = 0;
        for (const auto &[kind, name] : kinds) {
            buttons->addWidget(new OVButton(QString::fromLatin1(name), {kind, false, false}), row,
                               0);
            buttons->addWidget(new OVButton(QString::fromLatin1(name), {kind, true, false}), row,
                               1);
            auto *icon = new OVButton(RX::save, {kind, true, true});
            icon->setLabelIcon(RX::save, 14,
                               kind == OVButtonKind::normal ? std::optional<OVDynamicColor>()
                                                            : OVDynamicColor(QColor(Qt::white)));
            buttons->addWidget(icon, row, 2);
            ++row;
        }
        buttons->setColumnStretch(3, 1);
        layout->addLayout(buttons);

        auto *checks = new QHBoxLayout;
        checks->addWidget(new OVCheckbox(QStringLiteral("Checked"), true));
        checks->addWidget(new OVCheckbox(QStringLiteral("Unchecked"), false));
        checks->addStretch(1);
        layout->addLayout(checks);
        auto *switches = new QHBoxLayout;
        switches->addWidget(new OVSwitch(QStringLiteral("On"), true));
        switches->addWidget(new OVSwitch(QStringLiteral("Off"), false));
        auto *disabledSwitch = new OVSwitch(QStringLiteral("Disabled"), true);
        disabledSwitch->setEnabled(false);
        switches->addWidget(disabledSwitch);
        switches->addStretch(1);
        layout->addLayout(switches);
        layout->addWidget(new OVSegmented({{0, QStringLiteral("Stable")},
                                           {1, QStringLiteral("Preview")},
                                           {2, QStringLiteral("Nightly")}},
                                          1));

        FocusableTextFieldOptions bordered;
        bordered.placeholder = QStringLiteral("Server address");
        layout->addWidget(new FocusableTextField(QString(), bordered));
        FocusableTextFieldOptions wrapping;
        wrapping.wraps = true;
        layout->addWidget(new FocusableTextField(
            QStringLiteral("A wrapping field grows with its text instead of scrolling sideways."),
            wrapping));
        FocusableSecureFieldOptions secure;
        secure.placeholder = QStringLiteral("Password");
        layout->addWidget(new FocusableSecureField(QStringLiteral("secret"), secure));
        auto *view = new FocusableTextView(QStringLiteral("A plain multi-line text view."));
        view->setFixedHeight(40);
        layout->addWidget(view);

        QHBoxLayout *icons = nullptr;
        for (qsizetype i = 0; i < RX::allCases().size(); ++i) {
            if (i % 12 == 0) {
                icons = new QHBoxLayout;
                icons->setSpacing(6);
                layout->addLayout(icons);
            }
            icons->addWidget(new RXIcon(RX::allCases().at(i), 16));
            if (i % 12 == 11 || i + 1 == RX::allCases().size())
                icons->addStretch(1);
        }

        auto *marks = new QHBoxLayout;
        for (int side : {18, 20, 44, 56}) {
            auto *mark = new OrvMark;
            mark->setFixedSize(side, side);
            marks->addWidget(mark);
        }
        auto *fallback = new OrvMark(QStringLiteral("/nonexistent.png"), nullptr);
        fallback->setFixedSize(44, 44);
        marks->addWidget(fallback);
        marks->addStretch(1);
        layout->addLayout(marks);
        auto *mono = new QLabel(QStringLiteral("Cutive Mono at 11 points"));
        mono->setFont(OrveloType::face(OrveloFace::CutiveMono, 11));
        layout->addWidget(mono);

        layout->addStretch(1);

        editors->addWidget(new InlineRichTextEditor(
            QStringLiteral("Description"),
            QStringLiteral(
                "<h2>Heading</h2><p>Some <b>bold</b>, <i>italic</i> and <u>underlined</u> "
                "text with a <a href=\"https://example.org\">link</a>.</p>"
                "<ul><li>first</li><li>second</li></ul>"),
            [](const QString &) {}, [] {}));
        auto *panel = new RichTextEditorPanel(
            QStringLiteral("Activity description"), QStringLiteral("<ol><li>Step one</li></ol>"),
            [](const QString &) {}, [] {});
        editors->addWidget(panel, 0, Qt::AlignHCenter);
        editors->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OV::paper.resolved(this));
    }
};

// Something was drawn: many colours, and the paper of both appearances.
bool looksDrawn(const QImage &image, QString *why)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y) & 0xffffff);
    }
    const QRgb lightPaper = OV::paper.light().rgb() & 0xffffff;
    const QRgb darkPaper = OV::paper.dark().rgb() & 0xffffff;
    *why = QStringLiteral("%1 colours, light paper %2, dark paper %3")
               .arg(colours.size())
               .arg(colours.contains(lightPaper))
               .arg(colours.contains(darkPaper));
    return colours.size() > 100 && colours.contains(lightPaper) && colours.contains(darkPaper);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FontRegistrar::registerAll();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Orvelo kit gallery"));
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new Column(Appearance::Light));
    row->addWidget(new Column(Appearance::Dark));
    window.show();

    ToastPanel toast;
    toast.show(QStringLiteral("Toasts look like this"), 30);

    const QStringList args = QCoreApplication::arguments();
    const qsizetype flag = args.indexOf(QStringLiteral("--screenshot"));
    if (flag < 0 || flag + 1 >= args.size())
        return app.exec();

    const QString path = args.at(flag + 1);
    int status = 1;
    QTimer::singleShot(1500, &app, [&] {
        // Rendered from the widgets, not read back from the screen: overlay and
        // capture tests of other suites may cover the display meanwhile.
        const QImage shot = window.grab().toImage();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString why;
        const bool drawn = !shot.isNull() && looksDrawn(shot, &why);
        if (!shot.save(path))
            std::fprintf(stderr, "could not save %s\n", qPrintable(path));
        else if (drawn)
            status = 0;
        std::fprintf(stderr, "kit gallery %dx%d: %s -> %s\n", shot.width(), shot.height(),
                     qPrintable(why), qPrintable(path));
        app.quit();
    });
    app.exec();
    return status;
}
