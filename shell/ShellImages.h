#pragma once
// The pictures delivered with the shell: the splash picture, the toolbar pictures,
// the category tree's node images and the feed window's item images (made by
// tools/pictures/make_images.py). An icon is built once per picture and then shared by
// every caller.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ShellImages {

// The splash window's picture, without text (the window writes the product's name on it).
QPixmap Splash();

// A toolbar picture by name: "add_feed", "add_category", "toggle_panel", "email",
// "settings", "schedule", "website". A null icon for any other name.
QIcon Toolbar(const QString& name);

// A tree node image by its number: 1 root, 2 category, 3 RSS feed, 4 ATOM feed, 5
// podcast feed. A null icon for any other number.
QIcon TreeImage(int image);

// A row image of the feed window's item list by its key: "unread" or "read". A null icon
// for any other key.
QIcon ItemImage(const QString& key);

}  // namespace ShellImages
