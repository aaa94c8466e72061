#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MenuModel.h"
#include "app/qt/MenuImagery.h"

class QAction;
class QActionGroup;
class QKeyEvent;
class QMenu;

namespace zovovazi {

class QtMenuTracking;

// Shows the menu model in Qt menus. Every menu and action is made once, the first time its row appears, and
// kept: a render only updates them and hides the rows that are absent; only the rows of a list (devices)
// come and go. Every menu is tracked, so the receiver knows when one is open. A row's key sequence works
// while the menus are open.
class TrayMenu final : public QObject {
  public:
    using CommandHandler = std::function<void(const MenuCommand&)>;

    // onCommand gets the command of each chosen row, inside the row's own signal.
    TrayMenu(QtMenuTracking& tracking, CommandHandler onCommand);
    ~TrayMenu() override;

    QMenu& root() { return *root_; }
    void render(const std::vector<MenuItem>& items);

    // The action of a row, or of a sub-menu row; null while the row was never shown.
    QAction* action(const std::string& id) const;
    // The menu of a sub-menu row; null while the row was never shown.
    QMenu* subMenu(const std::string& id) const;
    MenuImagery& imagery() { return imagery_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Row {
        QAction* action = nullptr;
        QMenu* menu = nullptr;            // the sub-menu of a sub-menu row
        QActionGroup* pickers = nullptr;  // the exclusive group of a sub-menu's picker rows
        MenuCommand command;
        MenuIcon icon;
        bool dynamic = false;
    };

    void renderLevel(QMenu& menu, Row* owner, const std::vector<MenuItem>& items,
                     std::set<std::string>& seen);
    Row& rowFor(QMenu& menu, Row* owner, const MenuItem& item, QAction* previous);
    QMenu* makeMenu(QWidget* parent);
    void apply(Row& row, const MenuItem& item);
    QAction* actionForKeys(const QKeyEvent& event) const;

    QtMenuTracking& tracking_;
    CommandHandler onCommand_;
    MenuImagery imagery_;
    std::unique_ptr<QMenu> root_;
    std::map<std::string, Row> rows_;
};

// A menu text as Qt must be given it to show it unchanged: "&" doubled (a single one would become a
// keyboard accelerator), tabs and line breaks as spaces (a tab would start the shortcut column).
QString menuActionText(const std::string& text);

}  // namespace zovovazi
