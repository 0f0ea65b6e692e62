#pragma once
// Window icons from the program's icon resources. An icon group is a folder of PNG
// images of one picture at several sizes (":/icons/<group>/<size>.png").
#include <QIcon>
#include <QString>

class QWidget;

namespace modIcon {

// The icon group as one icon holding every size it has; a null icon when the group is
// missing.
QIcon LoadIconGroup(const QString& resourceName);

// The group's picture at one size (the nearest larger image, scaled down; the images are square); a null
// pixmap when the group is missing.
QPixmap LoadIconImage(const QString& resourceName, int size);

// Sizes the desktop uses for a window's large and small icon.
int LargeIconSize();
int SmallIconSize();

// Gives the window the group's large and small icon. With alsoTopLevel the window's
// outermost owner gets them first (the window itself when it has no owner). A missing
// group sets a null icon all the same.
void SetIcon(QWidget* window, const QString& resourceName, bool alsoTopLevel);

}  // namespace modIcon
