// The wave services on Windows (being written).
