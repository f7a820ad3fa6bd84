#!/usr/bin/env bash
# Draws the program's pictures with ImageMagick (Debian's, installed by tools/setup):
# the dialog backgrounds and message-box images (GIF), the button pieces (BMP) and the icon.
# Run it from anywhere; it writes beside itself. The results are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert

# A background: a dark blue gradient with a lighter band at the top and a thin frame.
background() { # id width height
    "$convert" -size "$2x$3" gradient:'#1d3f73-#0b1f3d' \
        -fill '#2f5f9f' -draw "rectangle 0,0 $(($2 - 1)),17" \
        -fill none -stroke '#6f9fd8' -draw "rectangle 0,0 $(($2 - 1)),$(($3 - 1))" \
        -strip "gif/$1.gif"
}

# A background for dialogs whose captions are drawn in the default (black) colour: the dark
# gradient only in the top band, where white titles sit, light below it.
banded() { # id width height band-height
    "$convert" -size "$2x$3" gradient:'#f4f7fc-#e2e9f3' \
        \( -size "$2x$4" gradient:'#1d3f73-#10284d' \) -geometry +0+0 -composite \
        -fill '#2f5f9f' -draw "rectangle 0,0 $(($2 - 1)),17" \
        -fill none -stroke '#6f9fd8' -draw "line 0,$4 $(($2 - 1)),$4" \
        -draw "rectangle 0,0 $(($2 - 1)),$(($3 - 1))" \
        -strip "gif/$1.gif"
}

# The start-up splash: a background with the program's name and the drive it serves.
splash() { # id width height
    "$convert" -size "$2x$3" gradient:'#1d3f73-#0b1f3d' \
        -fill '#2f5f9f' -draw "rectangle 0,0 $(($2 - 1)),17" \
        -fill none -stroke '#6f9fd8' -draw "rectangle 0,0 $(($2 - 1)),$(($3 - 1))" \
        -stroke none -fill white -font DejaVu-Sans-Bold -pointsize 44 -gravity center \
        -annotate +0-12 'Tessary' \
        -fill '#9fc3ef' -font DejaVu-Sans -pointsize 16 -annotate +0+30 'for the Stashdrive' \
        -strip "gif/$1.gif"
}

# A message-box image: a round badge with a sign on a transparent ground, clear of the
# message's text to its right.
badge() { # id colour sign
    "$convert" -size 48x48 xc:none -fill "$2" -stroke white -strokewidth 2 \
        -draw 'circle 21,24 21,6' -fill white -stroke none -font DejaVu-Sans-Bold -pointsize 24 \
        -gravity center -annotate -3+1 "$3" -channel A -threshold 50% +channel -strip "gif/$1.gif"
}

# A size bar: empty (grey) or filled (blue).
bar() { # id colour
    "$convert" -size 24x160 gradient:"$2" -fill none -stroke '#d0d8e8' \
        -draw 'rectangle 0,0 23,159' -strip "gif/$1.gif"
}

# A button piece in 8 bits per pixel: left cap, middle or right cap of one state.
piece() { # id top-colour bottom-colour part width height
    local shape
    case "$4" in
        left) shape="roundrectangle 0,0 $(($5 + 8)),$(($6 - 1)) 8,8" ;;
        right) shape="roundrectangle -9,0 $(($5 - 1)),$(($6 - 1)) 8,8" ;;
        *) shape="rectangle -1,0 $5,$(($6 - 1))" ;;
    esac
    "$convert" -size "$5x$6" xc:'#0b1f3d' \
        \( -size "$5x$6" gradient:"$2-$3" \) \
        \( -size "$5x$6" xc:black -fill white -draw "$shape" \) -composite \
        -type Palette -depth 8 -compress none "BMP3:bmp/$1.bmp"
}

# A mask piece in 1 bit per pixel: black is the button, white is transparent.
mask() { # id part
    local shape
    case "$2" in
        left) shape="roundrectangle 0,0 16,25 8,8" ;;
        right) shape="roundrectangle -9,0 7,25 8,8" ;;
        *) shape="rectangle 0,0 7,25" ;;
    esac
    "$convert" -size 8x26 xc:white -fill black -draw "$shape" -monochrome -type Bilevel \
        "BMP3:bmp/$1.bmp"
}

mkdir -p gif bmp icon

banded 175 420 220 131  # long message box (white text above 139), language selection (its check box text below 132)
banded 178 596 406 90   # settings dialog and its pages: white titles above 89; Cancel and Format 17 from the edges
splash 179 400 240     # start-up
background 184 345 141 # login: Cancel 15 from the right edge and 30 above the bottom
background 189 360 52  # hint panel: wider than the login dialog, so that it covers the panel to its right edge
background 191 349 141 # short message box, login successful, logout (its Cancel placed as the login's), format progress
background 260 400 330 # password change: OK and Cancel 10 above the bottom, under the hint edit
badge 176 '#2f7fd0' i
badge 177 '#e0a020' '!'
badge 190 '#c83030' x
bar 187 '#8890a0-#5a6070'
bar 188 '#4fa0ff-#1f60c0'

# The standard push button: normal, pressed, hover and focus, left, middle, right.
for state in "233 227 235 #e8eef8 #a8b8d0" "234 228 229 #98a8c0 #d8e0f0" \
             "230 231 232 #ffffff #b8d0f0" "257 258 259 #f0f4ff #90b0e0"; do
    set -- $state
    piece "$1" "$4" "$5" left 21 24
    piece "$2" "$4" "$5" middle 21 24
    piece "$3" "$4" "$5" right 21 24
done
mask 238 left
mask 237 middle
mask 236 right
# The login dialog's hint button: normal, pressed and hover, left, middle, right.
for state in "249 252 255 #3f6fb0 #1d3f73" "256 251 254 #1d3f73 #3f6fb0" \
             "250 253 248 #5f8fd0 #2f5f9f"; do
    set -- $state
    piece "$1" "$4" "$5" left 21 24
    piece "$2" "$4" "$5" middle 21 24
    piece "$3" "$4" "$5" right 21 24
done

# The icon: a shield with a keyhole, 32 and 16 pixels.
"$convert" -size 32x32 xc:none -fill '#1f60c0' -stroke white -strokewidth 2 \
    -draw 'path "M 16,2 L 29,7 L 27,20 Q 24,27 16,30 Q 8,27 5,20 L 3,7 Z"' \
    -fill white -stroke none -draw 'circle 16,14 16,10' -draw 'polygon 14,15 18,15 19,23 13,23' \
    \( -clone 0 -resize 16x16 \) icon/Tessary.ico
