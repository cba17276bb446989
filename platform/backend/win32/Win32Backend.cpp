// The window system on Windows (being written).
