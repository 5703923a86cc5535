"""What a Windows program of countloop's must say of itself, read back from
its resources (pylib/pe_resources.py): the version resource's strings that
Explorer's Details tab shows, and countloop's icon, image for image."""

from pylib.pe_resources import icon_groups, ico_images, version_strings


def resource_failures(path, wanted, icon):
    """What differs in PATH's resources: each string of WANTED, a dict of
    version-resource keys to texts, and its first icon group from the .ico
    file ICON; [] when nothing does."""
    with open(path, "rb") as f:
        data = f.read()
    found = version_strings(data)
    failures = [f"{path}: {key} is {found.get(key)!r}, not {value!r}"
                for key, value in wanted.items() if found.get(key) != value]
    with open(icon, "rb") as f:
        images = ico_images(f.read())
    groups = icon_groups(data)
    if not groups or groups[0] != images:
        sizes = [[f"{w}x{h} {b}-bit" for w, h, b, _ in group] for group in groups]
        failures.append(f"{path}: its icon is not countloop's "
                        f"({', '.join(f'{w}x{h}' for w, h, _, _ in images)}); its icon groups: "
                        f"{sizes or 'none'}")
    return failures
