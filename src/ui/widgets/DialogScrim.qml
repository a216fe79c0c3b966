import QtQuick
import Ostrel

// What dims the page behind a modal dialog (a popup's `Overlay.modal`). The style's own dimming is
// a light grey in the dark theme, which lifts the page to nearly the dialog's colour.
Rectangle {
    color: AppTheme.scrim
}
