"""What people write in the chats of the corpus: names, group titles, messages, time stamps.

Every choice comes from the random.Random handed in, so a seed gives the same conversation on
every run. The sentences are everyday work, family and friends' chat in Simplified Chinese, with
the Latin words, numbers, times and punctuation that such chats carry.
"""

PEOPLE = [
    "张伟", "王芳", "李娜", "刘洋", "陈静", "杨帆", "赵磊", "黄敏", "周杰", "吴婷",
    "徐明", "孙丽", "马超", "朱琳", "胡军", "郭晓", "林峰", "何雪", "高远", "罗佳",
    "Alice", "Kevin", "Mia", "Tony 王", "Lily 陈", "老爸", "妈妈", "小舅", "王姐（老客户）",
]

GROUPS = [
    "产品评审群", "项目组（前端）", "家人群", "周末羽毛球", "2026 年会筹备", "客户支持-华东",
    "读书会", "小区业主群", "研发周报", "市场部 Q1 计划", "高中同学", "装修交流",
]

PLACES = ["402 会议室", "三楼茶水间", "公司楼下", "万达广场", "西湖边", "南门", "B 座大堂", "老地方"]
ITEMS = ["合同", "报价单", "周报", "PPT", "发票", "设计稿", "测试报告", "需求文档", "快递", "钥匙"]
DAYS = ["明天", "后天", "周五", "下周一", "今晚", "这周末", "月底前", "下午"]
FOODS = ["火锅", "烤鱼", "麻辣烫", "饺子", "寿司", "牛肉面", "奶茶", "披萨"]

# {p} a person, {d} a day, {t} a clock time, {n} a small number, {m} money, {i} an item,
# {l} a place, {f} food, {v} a version, {o} an order number.
MESSAGES = [
    "{d}{t}在{l}开会，记得带电脑。",
    "收到，我马上处理。",
    "好的，没问题！",
    "{i}我已经发到群里了，大家看一下有没有问题。",
    "这个版本的{i}还要再改一下，客户说颜色太深了。",
    "我大概{n}分钟后到，路上有点堵车。",
    "今天晚上吃{f}怎么样？",
    "可以啊，我请客，上次你请的。",
    "{p}，你那边的{i}什么时候能好？",
    "预计{d}可以给到，最晚不超过{t}。",
    "订单号是 {o}，麻烦帮忙查一下物流。",
    "已经退款了，金额 {m} 元，3-5 个工作日到账。",
    "周末去爬山吗？天气预报说是晴天。",
    "我看了一下，{v} 的问题已经修复了。",
    "Got it, thanks!",
    "OK，我这边没问题。",
    "麻烦把会议纪要发一下，谢谢！",
    "刚才的电话会议我没听清楚，能再说一遍吗？",
    "孩子{d}要交{n}张照片，你记得准备一下。",
    "妈，我这周末回家吃饭。",
    "好的，给你做红烧肉。",
    "{l}见，不见不散。",
    "报销单要附上发票原件，电子发票打印出来也可以。",
    "服务器 CPU 占用到了 {n}%，我先重启一下看看。",
    "The demo is at {t}, please join 5 minutes early.",
    "这个需求优先级不高，放到下个迭代吧。",
    "我把{i}放在你桌上了，有空签个字。",
    "哈哈哈，太好笑了",
    "谁有充电宝？借我用一下，手机只剩 {n}% 了。",
    "楼下的快递柜密码是 {o}。",
    "今天的羽毛球场地订好了，{t}到{l}集合。",
    "这次年会的预算是 {m} 元，比去年多了一点。",
    "有人知道{l}附近哪里好停车吗？",
    "{p}说他{d}请假，工作先交给我。",
    "我刚提交了代码，分支名是 feature/login-{n}。",
    "测试环境的地址改成 test.example.com:8080 了。",
    "大家辛苦了，这周的目标都完成了！",
    "明天早上{t}的高铁，G{n} 次，别迟到。",
    "这个价格有点贵，能不能再便宜{n}块？",
    "已经是最低价了，包邮。",
    "好的，那我先下单了。",
    "请问{i}是寄到公司还是家里？",
    "寄到公司吧，前台会代收。",
    "第{n}页的数据好像不对，你再核对一下。",
    "嗯嗯，我下午看一下。",
    "你们先吃，我晚点到。",
    "记得把门锁好，钥匙放在鞋柜上。",
    "小区{d}停水，大家提前接点水备用。",
    "物业电话：0571-8865 {n}21，有事可以直接打。",
    "下周的分享主题是《高效沟通的 5 个习惯》，欢迎报名。",
    "我报名！",
    "这本书我看完了，推荐给大家，评分 9.{n} 分。",
    "装修公司报价 {m} 元，包括水电和瓷砖。",
    "瓷砖选哪个颜色好？浅灰还是米白？",
    "我觉得米白更耐看一些。",
    "Version {v} is live on the staging server.",
    "客户反馈页面打开很慢，能帮忙看一下吗？",
    "加载时间从 {n} 秒降到了 0.8 秒，效果很明显。",
    "辛苦了，晚上一起吃个饭吧。",
    "今天降温了，出门多穿点衣服。",
    "知道啦，你也是。",
    # Punctuation whose width a reader takes from the text around it.
    "好的～{d}见！",
    "王姐（老客户）说{d}再来拿货，先留两箱～",
    "一共 3,840元，含运费。",
    "Ship to: Room 1203, 88 Keyuan Road, Nanshan, Shenzhen 518057.",
    "Can we move the call to 3pm? I'm busy at 2.",
    "函数写成 parse(text) 就行，别用 eval(text)。",
    "尺寸：长 {n}cm，宽 1.5m；颜色：米白。",
    "真的吗？！太好了！",
]

# Grey notices in the middle of a chat.
NOTICES = [
    "你撤回了一条消息",
    "{p}撤回了一条消息",
    "{p}邀请{q}加入了群聊",
    "以下是新消息",
]

# What the list shows for a last message that is not text.
ATTACHMENTS = ["[图片]", "[语音] {n}\"", "[文件] {i} v{n}.docx", "[链接] {i}模板下载", "[视频]"]

WEEKDAYS = ["星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"]


def clock(rng):
    return f"{rng.randint(7, 22)}:{rng.randint(0, 59):02d}"


# The grey time stamp that a chat puts between messages far apart in time.
SEPARATORS = [
    clock,
    lambda rng: f"昨天 {clock(rng)}",
    lambda rng: f"{rng.choice(WEEKDAYS)} {clock(rng)}",
    lambda rng: f"{rng.randint(1, 12)}月{rng.randint(1, 28)}日 {clock(rng)}",
    lambda rng: f"2026年{rng.randint(1, 12)}月{rng.randint(1, 28)}日 {clock(rng)}",
]

# The short time beside a conversation in the list.
LIST_TIMES = [
    clock,
    lambda rng: "昨天",
    lambda rng: rng.choice(WEEKDAYS),
    lambda rng: f"{rng.randint(1, 12)}/{rng.randint(1, 28)}",
    lambda rng: f"2025/{rng.randint(1, 12)}/{rng.randint(1, 28)}",
]


def time_separator(rng):
    return rng.choice(SEPARATORS)(rng)


def list_time(rng):
    return rng.choice(LIST_TIMES)(rng)


def fill(template, rng):
    people = rng.sample([p for p in PEOPLE if " " not in p], 2)
    return template.format(
        p=people[0], q=people[1], d=rng.choice(DAYS), t=clock(rng), n=rng.randint(2, 99),
        m=f"{rng.randint(2, 980) * 10:,}", i=rng.choice(ITEMS), l=rng.choice(PLACES),
        f=rng.choice(FOODS), v=f"v{rng.randint(1, 4)}.{rng.randint(0, 12)}.{rng.randint(0, 9)}",
        o=f"DD2026{rng.randint(1, 12):02d}{rng.randint(1, 28):02d}-{rng.randint(1000, 9999)}")


def message(rng):
    return fill(rng.choice(MESSAGES), rng)


def long_message(rng):
    """Two or three sentences sent at once, which wrap over several lines in a bubble."""
    parts = [message(rng) for _ in range(rng.randint(2, 3))]
    return "".join(p if p[-1] in "。！？!?." else p + "，" for p in parts)


def notice(rng):
    return fill(rng.choice(NOTICES), rng)


class Conversation:
    """A chat's title, who takes part, and a stream of events drawn on demand: ("time", text),
    ("notice", text) or ("message", sender, text, mine)."""

    def __init__(self, rng, group=None):
        self.rng = rng
        self.group = rng.random() < 0.5 if group is None else group
        if self.group:
            self.members = rng.sample(PEOPLE, rng.randint(3, 6))
            self.title = f"{rng.choice(GROUPS)}({rng.randint(5, 120)})"
        else:
            self.members = rng.sample(PEOPLE, 1)
            self.title = self.members[0]
        self.since_time = 99

    def next_event(self):
        rng = self.rng
        if self.since_time > 3 and rng.random() < 0.35:
            self.since_time = 0
            return ("time", time_separator(rng))
        if self.group and rng.random() < 0.04:
            return ("notice", notice(rng))
        self.since_time += 1
        mine = rng.random() < 0.4
        sender = "我" if mine else rng.choice(self.members)
        text = long_message(rng) if rng.random() < 0.25 else message(rng)
        return ("message", sender, text, mine)


def conversation_list(rng, count):
    """(name, time, preview) of the conversations in a chat list, most recent first."""
    entries = []
    for _ in range(count):
        name = rng.choice(GROUPS) if rng.random() < 0.4 else rng.choice(PEOPLE)
        preview = long_message(rng)
        if rng.random() < 0.15:
            preview = fill(rng.choice(ATTACHMENTS), rng)
        if rng.random() < 0.4:
            preview = f"{rng.choice(PEOPLE)}：{preview}"
        entries.append((name, list_time(rng), preview))
    return entries
