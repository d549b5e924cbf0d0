import QtQml

// How a ListItem behaves on tap. Used as is, a plain row that calls the item's tapped() only.
QtObject {
    readonly property string kind: "plain"
}
