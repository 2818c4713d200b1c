/*
 * Builds a fixed-size dialog by turning rectangles given in dialog units into pixels. The font has
 * to be chosen first, because MapDialogRect measures it and the dialog and its controls are scaled
 * by the result; a different font changes the whole layout in proportion. The labels and the
 * button are children of the dialog, so Qt deletes them with it. Clicking OK ends the dialog
 * through accept.
 */
#include "AboutDlg.h"

#include "Strings.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace kevo {

namespace {

QString Str(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QRect Map(const QFont& font, const res::DialogRect& r) {
    return CAboutDlg::MapDialogRect(font, r.x, r.y, r.cx, r.cy);
}

} // namespace

QFont CAboutDlg::DialogFont() {
    QFont font;
    const QString wanted = Str(res::kDialogFont);
    QStringList families;
    if (QFontDatabase::families().contains(wanted))
        families << wanted;
    // Otherwise the system's Japanese sans-serif: a proportional gothic like the template's.
    families << QStringLiteral("Noto Sans CJK JP") << QStringLiteral("IPAPGothic")
             << QStringLiteral("VL PGothic") << QStringLiteral("Takao PGothic")
             << QStringLiteral("sans-serif");
    // Qt tries these families in order, so the wanted font wins where it is installed and the
    // generic name at the end catches systems with none of the others.
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(res::kDialogFontPoints);
    return font;
}

QRect CAboutDlg::MapDialogRect(const QFont& font, int x, int y, int cx, int cy) {
    const QFontMetrics fm(font);
    // The average width as dialog units define it: the Latin letters' mean, rounded.
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The string holds 52 letters, so dividing by 26, adding 1 and halving gives the mean rounded
    // to the nearest pixel: an advance of 364 gives 14, then 15 / 2 = 7.
    const int baseX = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
    const int baseY = fm.height();
    // Half the divisor is added before dividing so that the result is rounded, not cut: with baseX
    // 7, a width of 275 gives (1925 + 2) / 4 = 481.
    auto mx = [&](int v) { return (v * baseX + 2) / 4; };
    auto my = [&](int v) { return (v * baseY + 4) / 8; };
    return QRect(mx(x), my(y), mx(cx), my(cy));
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CAboutDlg"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Str(res::kAboutCaption));
    const QFont font = DialogFont();
    setFont(font);
    setFixedSize(Map(font, res::kAboutSize).size());

    auto* icon = new QLabel(this);
    // An icon control shows the icon at its own size, whatever the template's rectangle says.
    const QRect iconRect = Map(font, res::kAboutIcon);
    icon->setPixmap(QIcon(QStringLiteral(":/kevo/kevo.xpm")).pixmap(32, 32));
    icon->setGeometry(QRect(iconRect.topLeft(), QSize(32, 32)));

    m_pVersion = new QLabel(Str(res::kAboutVersion), this);
    m_pVersion->setObjectName(QStringLiteral("version"));
    m_pVersion->setTextFormat(Qt::PlainText);
    m_pVersion->setGeometry(Map(font, res::kAboutVersionRect));

    auto framed = [&](std::string_view text, const res::DialogRect& r, const char* name) {
        auto* label = new QLabel(Str(text), this);
        label->setObjectName(QString::fromLatin1(name));
        // Plain text keeps Qt from guessing that a text is rich text, so its "\n" stay line
        // breaks.
        label->setTextFormat(Qt::PlainText);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        label->setGeometry(Map(font, r));
        return label;
    };
    m_pUsage = framed(res::kAboutUsage, res::kAboutUsageRect, "usage");
    m_pNotes = framed(res::kAboutNotes, res::kAboutNotesRect, "notes");

    m_pOk = new QPushButton(Str(res::kAboutOkText), this);
    m_pOk->setObjectName(QStringLiteral("ok"));
    m_pOk->setDefault(true);
    m_pOk->setGeometry(Map(font, res::kAboutOk));
    m_pOk->setFocus();
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace kevo
