/*
 * Keeps a tree of Qt menus in step with a list of menu items. render() walks the items level by
 * level, finds or makes a row for each id, puts it in order and updates it, then hides or deletes
 * the rows whose ids did not turn up. All levels share the one map rows_, so an id must be unique
 * in the whole tree. A chosen row, by click or by key, reaches the command handler through its
 * action's triggered signal.
 */
#include "app/qt/TrayMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

#include "platform/qt/QtMenuTracking.h"

namespace zovovazi {

namespace {

bool isLineBreakOrTab(QChar c) {
    switch (c.unicode()) {
        case u'\t':
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        // Unicode's next line, line separator and paragraph separator.
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

QFont fontFor(MenuTextStyle style, QFont base) {
    switch (style) {
        case MenuTextStyle::regular:
            break;
        case MenuTextStyle::headline:
            base.setBold(true);
            break;
        case MenuTextStyle::caption:
            base.setPointSizeF(base.pointSizeF() * 0.85);
            break;
        case MenuTextStyle::semibold:
            base.setWeight(QFont::DemiBold);
            break;
    }
    return base;
}

// The action that follows previous in the menu, where a row placed after previous goes; null to append.
QAction* actionAfter(const QMenu& menu, QAction* previous) {
    const QList<QAction*> actions = menu.actions();
    if (previous == nullptr) {
        return actions.isEmpty() ? nullptr : actions.front();
    }
    const qsizetype index = actions.indexOf(previous);
    // For actions A, B, C and previous B this is C; for previous C it is null, which insertAction
    // takes as "append".
    return index + 1 < actions.size() ? actions[index + 1] : nullptr;
}

}  // namespace

QString menuActionText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    // One character replaces one, so the length stays; "R&D" with a tab after it becomes "R&&D"
    // and a space.
    for (QChar& c : shown) {
        if (isLineBreakOrTab(c)) {
            c = QLatin1Char(' ');
        }
    }
    return shown;
}

TrayMenu::TrayMenu(QtMenuTracking& tracking, CommandHandler onCommand)
    : tracking_(tracking), onCommand_(std::move(onCommand)) {
    // The root has no parent and belongs to root_; sub-menus and actions are children of their
    // menus and go with it.
    root_.reset(makeMenu(nullptr));
}

// Defined here because deleting the root needs the complete QMenu, which the header only declares.
TrayMenu::~TrayMenu() = default;

QMenu* TrayMenu::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    tracking_.track(menu);
    // Keys go to the menu that is open, so each menu needs the filter, not just the root.
    menu->installEventFilter(this);
    return menu;
}

QAction* TrayMenu::action(const std::string& id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second.action;
}

QMenu* TrayMenu::subMenu(const std::string& id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second.menu;
}

void TrayMenu::render(const std::vector<MenuItem>& items) {
    std::set<std::string> seen;
    renderLevel(*root_, nullptr, items, seen);
    // No increment in the loop head: erase() already returns the next row.
    for (auto it = rows_.begin(); it != rows_.end();) {
        Row& row = it->second;
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        if (!row.dynamic) {
            // The row stays in the map with its place in the menu, and apply() shows it again when
            // its id returns.
            row.action->setVisible(false);
            ++it;
            continue;
        }
        // A list row is never a sub-menu; its action belongs to the menu it sits in.
        delete row.action;
        it = rows_.erase(it);
    }
}

void TrayMenu::renderLevel(QMenu& menu, Row* owner, const std::vector<MenuItem>& items,
                           std::set<std::string>& seen) {
    QAction* previous = nullptr;
    for (const MenuItem& item : items) {
        seen.insert(item.id);
        // The reference survives the recursion below, although that may add rows: std::map does
        // not move its elements.
        Row& row = rowFor(menu, owner, item, previous);
        const QList<QAction*> actions = menu.actions();
        // With A, B, C in the menu and C, A, B wanted, C stays, A moves behind it (B, C, A), then
        // B behind A (C, A, B). insertAction takes an action out of its old place first.
        if (previous != nullptr && actions.indexOf(row.action) < actions.indexOf(previous)) {
            // A list whose order changed: the row moves behind the one before it.
            menu.insertAction(actionAfter(menu, previous), row.action);
        }
        apply(row, item);
        if (item.kind == MenuItemKind::subMenu) {
            renderLevel(*row.menu, &row, item.children, seen);
        }
        previous = row.action;
    }
}

// An existing row is returned as it is: its kind, its parent menu and its dynamic flag are settled
// when it is made, so an id must keep them from one render to the next.
TrayMenu::Row& TrayMenu::rowFor(QMenu& menu, Row* owner, const MenuItem& item, QAction* previous) {
    const auto found = rows_.find(item.id);
    if (found != rows_.end()) {
        return found->second;
    }
    Row row;
    row.dynamic = item.dynamic;
    if (item.kind == MenuItemKind::subMenu) {
        row.menu = makeMenu(&menu);
        row.action = row.menu->menuAction();
    } else {
        row.action = new QAction(&menu);
        row.action->setSeparator(item.kind == MenuItemKind::separator);
        row.action->setCheckable(item.kind == MenuItemKind::toggle || item.kind == MenuItemKind::pickerRow);
        // Picker rows at the top level have no owner and so no exclusive group.
        if (item.kind == MenuItemKind::pickerRow && owner != nullptr) {
            if (owner->pickers == nullptr) {
                owner->pickers = new QActionGroup(owner->menu);
                owner->pickers->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
            }
            owner->pickers->addAction(row.action);
        }
        // The row is looked up by id at the time of the click, which gives the command of the
        // latest render. Sub-menu rows are not connected and send none.
        QObject::connect(row.action, &QAction::triggered, this, [this, id = item.id] {
            const auto it = rows_.find(id);
            if (it != rows_.end()) {
                // A copy, because the handler may render again and overwrite the row's command
                // during the call.
                const MenuCommand command = it->second.command;
                onCommand_(command);
            }
        });
    }
    menu.insertAction(actionAfter(menu, previous), row.action);
    return rows_.emplace(item.id, std::move(row)).first->second;
}

void TrayMenu::apply(Row& row, const MenuItem& item) {
    QAction& action = *row.action;
    row.command = item.command;
    if (item.kind != MenuItemKind::separator) {
        const QString text = menuActionText(item.text);
        if (action.text() != text) {
            action.setText(text);
        }
        // Derived from the root's font each time, not from the action's own: a caption at base 10
        // stays at 8.5 points instead of shrinking with each render.
        const QFont font = fontFor(item.style, root_->font());
        if (action.font() != font) {
            action.setFont(font);
        }
    }
    if (action.isEnabled() != item.enabled) {
        action.setEnabled(item.enabled);
    }
    // A checkable action flips its own mark when chosen; the mark shows the model's value again.
    if (action.isCheckable() && action.isChecked() != item.checked) {
        // This emits toggled but not triggered, so restoring a mark sends no command.
        action.setChecked(item.checked);
    }
    // The reference is compared because QIcon has no equality operator.
    if (row.icon != item.icon) {
        row.icon = item.icon;
        action.setIcon(imagery_.icon(item.icon));
    }
    // An empty shortcut gives an empty sequence, which clears an earlier one.
    const QKeySequence keys(QString::fromStdString(item.shortcut), QKeySequence::PortableText);
    if (action.shortcut() != keys) {
        action.setShortcut(keys);
    }
    if (!action.isVisible()) {
        action.setVisible(true);
    }
}

// Searches the rows of all levels, not only those of the open menu. Should two rows share a
// sequence, the first in id order wins.
QAction* TrayMenu::actionForKeys(const QKeyEvent& event) const {
    const QKeySequence pressed(event.keyCombination());
    for (const auto& [id, row] : rows_) {
        QAction* action = row.action;
        if (!action->shortcut().isEmpty() && action->shortcut() == pressed && action->isVisible() &&
            action->isEnabled()) {
            return action;
        }
    }
    return nullptr;
}

// An open menu does not fire its actions' shortcuts, so the key sequences are matched here: the shortcut
// override is taken (no window shortcut fires as well) and the key press triggers the row once.
bool TrayMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (QAction* target = actionForKeys(key)) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                // Takes the same path as a click: triggered, then the command handler.
                target->trigger();
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zovovazi
