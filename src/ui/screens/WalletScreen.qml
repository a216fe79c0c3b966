import QtQuick
import Ostrel

// The wallet tab.
TabPlaceholder {
    glyph: Icons.walletOutline
    title: AppState.strings.wallet
}
