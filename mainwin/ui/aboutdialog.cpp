/*
 * Builds the about box as a framed panel holding a step animation above four centred labels, and
 * makes a click on any of those six widgets end the dialog with the Ok result. showAboutBox runs
 * the box modally unless a patient is being edited.
 */
#include "mainwin/ui/aboutdialog.h"
#include "mainwin/ui/stepanimation.h"
#include "core/ui/versionview.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace sirmon {

AboutDialog::AboutDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("Névjegy"));

    panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    animation = new StepAnimation(panel);
    animation->setObjectName(QStringLiteral("Animate1"));
    productNameLabel = new QLabel(QStringLiteral("VISTU Kezelőprogram"), panel);
    productNameLabel->setObjectName(QStringLiteral("ProductName"));
    setComponentClass(productNameLabel, "TLabel");
    QFont big = productNameLabel->font();
    // Half as large again as the label's own font, and bold: a 10 pt font becomes 15 pt.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    productNameLabel->setFont(big);
    // The version view shows the given prefix before the text it takes from the Version info
    // category.
    versionView = new VersionView(panel, QStringLiteral("Verzió: "), InfoCategory::Version);
    versionView->setObjectName(QStringLiteral("Version"));
    setComponentClass(versionView, "TLabel", "VersionView1");
    authorLabel = new QLabel(QStringLiteral("Fejlesztette: a VISTU fejlesztőcsapata"), panel);
    authorLabel->setObjectName(QStringLiteral("Author"));
    setComponentClass(authorLabel, "TLabel");
    companyLabel = new QLabel(QStringLiteral("A VISTU EKG rendszer része"), panel);
    companyLabel->setObjectName(QStringLiteral("Company"));
    setComponentClass(companyLabel, "TLabel");

    auto *inner = new QVBoxLayout(panel);
    // Only the animation is centred by the layout; the labels are centred by their own text
    // alignment in the loop below.
    inner->addWidget(animation, 0, Qt::AlignHCenter);
    for (QLabel *label : std::initializer_list<QLabel *>{productNameLabel, versionView, authorLabel, companyLabel}) {
        label->setAlignment(Qt::AlignHCenter);
        inner->addWidget(label);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel);

    // The panel is in the list, so a click anywhere inside the frame closes the box, not only on a
    // label.
    for (QWidget *w :
         std::initializer_list<QWidget *>{panel, animation, productNameLabel, versionView, authorLabel, companyLabel})
        closeOnClick(this, w, DialogResult::Ok);
}

bool showAboutBox(QWidget *parent, bool patientBeingEdited)
{
    // While a patient is being edited the box is not opened and false tells the caller so.
    if (patientBeingEdited)
        return false;
    // A stack object: exec blocks until a click closes it, and its result is not used.
    AboutDialog box(parent);
    box.exec();
    return true;
}

} // namespace sirmon
