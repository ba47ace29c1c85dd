// Input for every scene: the keyboard, the joystick and the mouse read once
// a frame, so that "pressed" means went down since the previous frame.

#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_P 0x50
#define VK_X 0x58
#define VK_Z 0x5A

// Joystick axes run from -1000 to 1000; past this they count as a direction.
#define STICK 400

char key_now[256], key_before[256];
int joy_now[3], joy_before[3];
int mouse_x = -1, mouse_y = -1, mouse_clicked, mouse_moved;

void input_poll()
{
    int point[4];

    memcpy(key_before, key_now, 256);
    memcpy(joy_before, joy_now, 12);
    mouse_clicked = mouse_moved = 0;
    if (replaying) {
        replay_keys(key_now);
        return;
    }
    if (!getkey(key_now))
        memset(key_now, 0, 256);
    if (!getjoy(0, joy_now))
        memset(joy_now, 0, 12);
    getpoint(point);
    mouse_moved = point[0] != mouse_x || point[1] != mouse_y;
    mouse_x = point[0];
    mouse_y = point[1];
    mouse_clicked = (point[3] & 0x10000) != 0;
}

int held(int vk)
{
    return (key_now[vk] & 0x80) != 0;
}

int pressed(int vk)
{
    return (key_now[vk] & 0x80) && !(key_before[vk] & 0x80);
}

int button_pressed(int bit)
{
    return (joy_now[2] & bit) && !(joy_before[2] & bit);
}

int left_held()
{
    return held(VK_LEFT) || joy_now[0] < -STICK;
}

int right_held()
{
    return held(VK_RIGHT) || joy_now[0] > STICK;
}

int up_pressed()
{
    return pressed(VK_UP) || (joy_now[1] < -STICK && joy_before[1] >= -STICK);
}

int down_pressed()
{
    return pressed(VK_DOWN) || (joy_now[1] > STICK && joy_before[1] <= STICK);
}

int left_pressed()
{
    return pressed(VK_LEFT) || (joy_now[0] < -STICK && joy_before[0] >= -STICK);
}

int right_pressed()
{
    return pressed(VK_RIGHT) || (joy_now[0] > STICK && joy_before[0] <= STICK);
}

int ok_pressed()
{
    return pressed(VK_RETURN) || pressed(VK_SPACE) || pressed(VK_Z) || button_pressed(1);
}

int back_pressed()
{
    return pressed(VK_ESCAPE) || pressed(VK_X) || button_pressed(2);
}
