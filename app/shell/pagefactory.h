// The program's pages by component name: each page module registers how its
// page is made; a page nobody registered yet shows as an empty page with its
// caption, so the navigation works before every page exists.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace quib {

// Makes the page (a widget whose object name is the page's name); the main
// window puts it into its page area and takes ownership.
using TPageCreator = std::function<QWidget*()>;

// Registers (or replaces) the maker of a page.
void RegisterPage(const QString& Name, TPageCreator Create);

// The page made by its registered maker, else an empty page with `Caption`.
QWidget* CreatePage(const QString& Name, const QString& Caption);

}  // namespace quib
