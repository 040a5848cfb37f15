#!/usr/bin/env bash
# Fetches the six embedded font faces from pinned npm packages into .cache/fonts (outside git),
# checking each file against its recorded SHA-256. Does nothing when they are already there.
set -euo pipefail
cd "$(dirname "$0")/.."

dest=.cache/fonts

# package@version | file inside the package | name in the build | SHA-256
faces=(
    "@expo-google-fonts/space-grotesk@0.4.1|package/400Regular/SpaceGrotesk_400Regular.ttf|SpaceGroteskRegular.ttf|637578d47b0e70e02b3eb5056847dd9add17bd683234d28f5d11a6cf66ff2725"
    "@expo-google-fonts/space-grotesk@0.4.1|package/500Medium/SpaceGrotesk_500Medium.ttf|SpaceGroteskMedium.ttf|d8135bce6603398f3d0cdb478a018d7fa869b0168d037a9408cad23e030bfa7a"
    "@expo-google-fonts/space-grotesk@0.4.1|package/700Bold/SpaceGrotesk_700Bold.ttf|SpaceGroteskBold.ttf|8fb63865c6afd083723dc1775548306b7751f20397bebcb79646032c598c81b9"
    "@expo-google-fonts/ibm-plex-mono@0.4.1|package/400Regular/IBMPlexMono_400Regular.ttf|IBMPlexMonoRegular.ttf|ab08018ccd276b79fb2c636bb95b9c543598f9d50505fe92506fcb4dae7810cd"
    "@expo-google-fonts/ibm-plex-mono@0.4.1|package/500Medium/IBMPlexMono_500Medium.ttf|IBMPlexMonoMedium.ttf|8ae925744d53758b67a77ea35c2fc46d7b688c7d8c04da3b579902bed0ca0e17"
    "@expo-google-fonts/ibm-plex-mono@0.4.1|package/600SemiBold/IBMPlexMono_600SemiBold.ttf|IBMPlexMonoSemiBold.ttf|b1a936f96266fbe036b112f659155f7c32222af44a9a20f3bb011f51050669d5"
)

matches() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]; }

missing=0
for face in "${faces[@]}"; do
    IFS='|' read -r _ _ name sum <<< "$face"
    matches "$dest/$name" "$sum" || missing=1
done
[ "$missing" -eq 0 ] && exit 0

command -v npm > /dev/null || { echo "fetch-fonts: npm is missing (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$dest"

declare -A unpacked=()
for face in "${faces[@]}"; do
    IFS='|' read -r package inner name sum <<< "$face"

    if [ -z "${unpacked[$package]:-}" ]; then
        dir="$work/$(echo "$package" | tr '/@' '__')"
        mkdir -p "$dir"
        tarball=$(cd "$dir" && npm pack --silent "$package" | tail -n 1)
        tar -xzf "$dir/$tarball" -C "$dir"
        unpacked[$package]="$dir"
    fi

    source_file="${unpacked[$package]}/$inner"
    if ! matches "$source_file" "$sum"; then
        echo "fetch-fonts: $package $inner does not have the expected SHA-256 $sum" >&2
        exit 1
    fi
    cp "$source_file" "$dest/$name"
done

echo "Fonts ready in $dest"
