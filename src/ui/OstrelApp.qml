import QtQuick
import QtQuick.Controls.Material
import Ostrel

// The root of the interface inside the host's window: picks the theme, shows the main screen
// and everything opened on top of it, and draws the bottom notice.
Item {
    id: root
    anchors.fill: parent

    // What the system prefers, as far as the platform tells (Material resolves System itself).
    Item {
        id: systemTheme
        visible: false
        Material.theme: Material.System
    }
    readonly property bool systemDark: systemTheme.Material.theme === Material.Dark

    Binding {
        target: AppTheme
        property: "dark"
        value: AppState.themeMode === AppState.Dark
            || (AppState.themeMode === AppState.System && root.systemDark)
    }

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.windowBackground
    Material.foreground: AppTheme.text

    // Popups are drawn on the window's overlay, outside this item, and take their Material
    // settings from the window: without these the drop-down lists and dialogs fall back to the
    // light theme and the style's pink accent.
    readonly property QtObject windowMaterial: root.Window.window ? root.Window.window.Material : null
    Binding { target: root.windowMaterial; when: root.windowMaterial !== null; property: "theme"; value: root.Material.theme }
    Binding { target: root.windowMaterial; when: root.windowMaterial !== null; property: "primary"; value: AppTheme.primary }
    Binding { target: root.windowMaterial; when: root.windowMaterial !== null; property: "accent"; value: AppTheme.primary }
    Binding { target: root.windowMaterial; when: root.windowMaterial !== null; property: "foreground"; value: AppTheme.text }
    Binding { target: root.windowMaterial; when: root.windowMaterial !== null; property: "background"; value: AppTheme.popupBackground }

    // The window behind every page follows the theme too.
    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "color"
        value: AppTheme.windowBackground
    }

    StackView {
        id: pages
        anchors.fill: parent
        initialItem: MainScreen {}
        Component.onCompleted: Navigation.stack = pages
    }

    BottomNotice {}
}
