pragma Singleton
import QtQuick
import Ostrel

// Texts for bindings: I18n.tr(key) is AppState.tr(key) that also re-evaluates when the language
// changes (a binding follows only the properties it reads; AppState.strings is one, a method
// call is not).
QtObject {
    function tr(key) {
        const text = AppState.strings[key]
        return text !== undefined ? text : AppState.tr(key)
    }
}
