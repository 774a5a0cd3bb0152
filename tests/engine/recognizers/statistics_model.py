"""The statistics toolkit's running mode filter as the recognizers' numpy
models use it (imported from beside them)."""


def mode_filter(values, w, backward):
    """The causal running mode: a window of w entries starting as zeros, the
    newest value winning equal counts. Filters values in place and returns
    them."""
    window = [0] * w
    order = range(len(values) - 1, -1, -1) if backward else range(len(values))
    for i in order:
        window = window[1:] + [values[i]]
        best, best_count = 0, 0
        for entry in reversed(window):
            count = window.count(entry)
            if count > best_count:
                best, best_count = entry, count
        values[i] = best
    return values
