/*
 * Builds the about box as a framed panel with a step animation above four horizontally centred
 * labels, and makes a click on any of those six widgets end the dialog with mrOk. showAboutBox
 * opens it modally, unless a patient is being edited.
 */
#include "mainwin/ui/aboutform.h"
#include "mainwin/ui/stepanimation.h"
#include "core/ui/versionview.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace sirmon {

TAboutForm::TAboutForm(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("Névjegy"));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Animate1 = new StepAnimation(Panel1);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    ProductName = new QLabel(QStringLiteral("VISTU Kezelőprogram"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    setComponentClass(ProductName, "TLabel");
    QFont big = ProductName->font();
    // The product name is bold and half as large again as the default: 10 pt becomes 15 pt.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    ProductName->setFont(big);
    // The version view puts the "Verzió: " prefix before the icVersion info it shows.
    Version = new TVersionView(Panel1, QStringLiteral("Verzió: "), TInfoCategory::icVersion);
    Version->setObjectName(QStringLiteral("Version"));
    setComponentClass(Version, "TLabel", "VersionView1");
    Author = new QLabel(QStringLiteral("Fejlesztette: a VISTU fejlesztőcsapata"), Panel1);
    Author->setObjectName(QStringLiteral("Author"));
    setComponentClass(Author, "TLabel");
    Company = new QLabel(QStringLiteral("A VISTU EKG rendszer része"), Panel1);
    Company->setObjectName(QStringLiteral("Company"));
    setComponentClass(Company, "TLabel");

    auto *inner = new QVBoxLayout(Panel1);
    // The layout centres only the animation; the labels get centred text through their own
    // alignment below.
    inner->addWidget(Animate1, 0, Qt::AlignHCenter);
    for (QLabel *label : std::initializer_list<QLabel *>{ProductName, Version, Author, Company}) {
        label->setAlignment(Qt::AlignHCenter);
        inner->addWidget(label);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);

    // Panel1 is included, so clicking anywhere within the frame closes the box with mrOk.
    for (QWidget *w : std::initializer_list<QWidget *>{Panel1, Animate1, ProductName, Version, Author, Company})
        closeOnClick(this, w, mrOk);
}

bool showAboutBox(QWidget *parent, bool patientBeingEdited)
{
    // Nothing is shown while a patient is being edited; false reports that.
    if (patientBeingEdited)
        return false;
    // Lives on the stack; exec blocks until a click ends it, and the result is ignored.
    TAboutForm box(parent);
    box.exec();
    return true;
}

} // namespace sirmon
